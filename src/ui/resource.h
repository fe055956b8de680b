// Resource identifiers shared by the .rc script and the code.
#pragma once
#define IDI_MAIN 100
#define IDB_MAIN 101
