/*
** The ANSI code page on Windows.
*/
#include "host/codepage.h"

#include <windows.h>

bool host_is_dbcs_lead_byte(int byte) { return IsDBCSLeadByte((BYTE)byte) != 0; }
