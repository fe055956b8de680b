// The installation without a window: what a silent run does between the
// start dialog opening and closing.
#pragma once

void RunHeadlessInstall();
