/*
** Evaluation for programs that embed the engine: a statement or a procedure
** call goes to the kernel, which then drives the embedder's callbacks with
** typed messages (text, errors, status, plots, line reads, callbacks, stream
** requests, help) until it sends the result word. The help-text lookup rides
** on the same road, and GUI stream connections serve one stream's requests
** on a thread of their own while the main connection is busy.
**
** A stream the loop cannot follow (a tag of unknown length, a failed read,
** a count no kernel sends) ends the loop after a fatal report and leaves the
** connection dead; the caller then gets 0 instead of a word read out of step.
*/
#ifndef TAVIX_CONNECTION_CALLBACKLOOP_H
#define TAVIX_CONNECTION_CALLBACKLOOP_H

#include <stdint.h>

#include <string>

#include "connection/kernel.h"
#include "connection/streamtable.h"
#include "core/frontcore_api.h"

/* The largest count form of a stream request; beyond it the stream is broken. */
enum { CALLBACK_STREAM_MAX_STRINGS = 1000000 };

/* The help output of a help lookup or request stops when it returns non-zero. */
typedef int (*HelpLookUpOutput)(void *data, int character);

#ifdef __cplusplus
extern "C" {
#endif

/*
** Evaluates statement with the record's callbacks (data first in each);
** the result word, or 0 when the connection failed or broke. A callback
** that throws counts as one that returned nothing (null, 0): no exception
** comes out of the evaluation.
**
** Called from inside a callback, it evaluates in a loop of its own while
** the kernel waits for the callback's answer: in readLineCallBack,
** callBackCallBack, streamCallBack and the stream handlers. From any other
** callback the kernel is still busy with the evaluation that called it:
** nothing is sent, errorCallBack hears why, and the result is 0. The same
** holds for TavixClientEvalProcedure and ClientHelpLookUpText.
*/
FRONTCORE_API ALGEB TavixClientEvaluate(TavixKernel *kernel, const char *statement, void *data);
/* Calls procedure with the argument sequence; callbacks get the data of the
   last TavixClientEvaluate. The result word, or 0. */
FRONTCORE_API ALGEB TavixClientEvalProcedure(TavixKernel *kernel, ALGEB procedure, ALGEB arguments);
/* The kernel's help page for topic (and section, or null) as text of the
   given width, one character at a time to output until it returns non-zero;
   companion serves the help rendering meanwhile. 0. */
FRONTCORE_API int ClientHelpLookUpText(TavixKernel *kernel, const char *topic, const char *section,
                                       HelpOutputProc output, HelpCompanionProc companion, int width,
                                       void *data);
/* The default help output of a record (data is the record): lines go to its
   textCallBack as help text. 0. */
FRONTCORE_API int HelpTextLineSink(void *kernel, int character);
/* Registers handler for the stream name and has the kernel send its requests
   on a connection of their own, served by a new thread: the thread's handle,
   or the kernel's reply byte when the connection could not be made (0 when
   the kernel could not be asked). */
FRONTCORE_API intptr_t TavixClientRegisterGUIStreamCallBack(TavixKernel *kernel, const char *name,
                                                            StreamHandler handler);

#ifdef __cplusplus
}
#endif

/* The loop after an evaluation request: 1 when it ended with the end tag
   (the result word follows), 0 after a fatal end (the kernel is dead). */
int ProcessCallbackReplies(TavixKernel *kernel, void *data);

/* The statement ClientHelpLookUpText evaluates, topic and section escaped. */
std::string HelpLookUpStatement(const char *topic, const char *section, int width);

/*
** Help requests (tag 14) are carried out by text-mode help (help/), reached
** through this pointer so that tests can watch the requests arrive.
*/
typedef void (*ClientTTYHelpProc)(ALGEB request, HelpOutputProc output, HelpCompanionProc companion,
                                  int64_t width, void *data);
extern ClientTTYHelpProc ClientTTYHelp;

/*
** The lock of the expression store, made at the first GUI stream
** registration: the embedder's side (whichever of its threads calls) holds
** it except while one of its threads waits for the kernel's next message in
** a loop, and a GUI stream thread takes it for each request. Without GUI
** streams there is no lock and this does nothing.
*/
class StoreUnlockedWhileWaiting {
public:
    StoreUnlockedWhileWaiting();
    ~StoreUnlockedWhileWaiting();
    StoreUnlockedWhileWaiting(const StoreUnlockedWhileWaiting &) = delete;
    StoreUnlockedWhileWaiting &operator=(const StoreUnlockedWhileWaiting &) = delete;

private:
    bool released_;
};

#endif
