#include "archive/prompts.h"

// Holds the single global handler table; being a global, every handler starts null.
PromptHandlers promptHandlers;
