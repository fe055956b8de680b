// The native build shows no window, so it has no text views.
#include "ui/html_view.h"

void CreateTextViews() {}
void UnpublishTextViews() {}
void DestroyTextViews() {}
