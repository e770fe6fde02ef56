/*
** A warning for the person at the machine. Windows shows a message box only
** when someone can see and dismiss it: an interactive session whose process
** has no standard error to write to. Everywhere else (a program started
** detached by a front end that is waiting for it, a test, a service) a box
** would hang both processes, so the warning goes to standard error instead,
** as "title: text".
*/
#ifndef TAVIX_HOST_NOTICE_H
#define TAVIX_HOST_NOTICE_H

#ifdef __cplusplus
extern "C" {
#endif

void host_warning_notice(const char *title, const char *text);

#ifdef __cplusplus
}
#endif

#endif
