// Resource identifiers shared by the .rc script and the code.
#pragma once
#define IDI_MAIN 100
#define IDB_MAIN 101

// STARTDLG
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_TEXT_AREA 103
#define IDC_PROGRESS 104
#define IDC_START_BITMAP 105

// LICENSEDLG
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_BITMAP 102

// GETPASSWORD1
#define IDC_PASSWORD_TEXT 101
#define IDC_PASSWORD_NAME 102
