/*
** The ANSI code page on POSIX: narrow text is UTF-8, which has no lead bytes
** of double-byte characters.
*/
#include "host/codepage.h"

bool host_is_dbcs_lead_byte(int) { return false; }
