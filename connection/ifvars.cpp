/*
** The interface record: its defaults, copies, the default history file and
** the start of the echo file.
*/
#include "connection/ifvars.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/colours.h"
#include "host/home.h"
#include "host/textfile.h"

FILE *w_unit;

IFVars defaultLumoVariables;

static const char HISTORY_NAME[] = ".tavix_history";

/* Copies text into a field of size bytes; false (field unchanged) when it
   does not fit. */
static bool copy_text(char *field, size_t size, const char *text)
{
    size_t n = strlen(text);
    if (n >= size)
        return false;
    memcpy(field, text, n + 1);
    return true;
}

void DefaultHistoryFile(char *buffer)
{
    // A home folder too long for the field would cut the name in the middle
    // of the path: the file in the working folder is the sound fallback.
    std::string home;
    if (!host_home_directory(home) || !copy_text(buffer, IF_PATH_SIZE, (home + "/" + HISTORY_NAME).c_str()))
        copy_text(buffer, IF_PATH_SIZE, HISTORY_NAME);
}

extern "C" void initializeLumoVariables(IFVars *record, const char *buildId)
{
    // The record may be fresh memory, so its plot options pointer is not
    // trusted: whoever set options frees them (deleteIFVars). The default
    // image's is always null or ours (it starts zeroed, and line printing
    // copies a kernel's options into it), and nobody else frees it: an
    // embedder that fills it again at each start of a kernel would lose one
    // text per start.
    IFVars *r = record ? record : &defaultLumoVariables;
    if (r == &defaultLumoVariables)
        free(r->plotOptions);
    memset(r, 0, sizeof *r);
    strcpy(r->prompt, "> ");
    strcpy(r->debuggerPrompt, "DBG> ");
    r->echo = 1;
    r->errorBreak = 1;
    r->status = 2;
    r->filterMode = 1;
    r->warningLevel = 3;
    r->screenWidth = 79;
    r->screenHeight = 25;
    r->terminatorFlag = 1;
    r->errorCursor = 1;
    r->prettyPrint = 1;
    r->verboseProcedures = 1;
    r->labelling = 1;
    r->indentAmount = 4;
    r->compactDisplay = 1;
    r->labelWidth = 20;
    SetColourScheme(r->colourMap, 0);
    r->showAssumed = 1;
    strcpy(r->imaginaryUnit, "I");
    r->longDelimiter = 1;
    r->scientificX = 1;
    r->rtableRows = 10;
    r->rtableColumns = 10;
    strcpy(r->plotDevice, "char");
    strcpy(r->plotOutput, "terminal");
    r->latexWidth = 5.0;
    r->displayPrecision = -1;
    r->historySize = 5000;
    DefaultHistoryFile(r->historyFile);
    r->typesetting = 's';
    r->helpBrowser = 't';
    r->elisionDigitsThreshold = 10000;
    r->elisionDigitsBefore = 100;
    r->elisionDigitsAfter = 100;
    r->elisionTermsThreshold = 10000;
    r->elisionTermsBefore = 10000;
    r->elisionTermsAfter = 10000;
    r->buildId = buildId ? buildId : "unknown";
    r->incompleteStringWarning = 1;
}

extern "C" int CopyIFVars(IFVars *dest, const IFVars *source)
{
    if (dest == source)
        return 1;
    char *options = nullptr;
    if (source->plotOptions != nullptr && (options = strdup(source->plotOptions)) == nullptr)
        return 0;
    free(dest->plotOptions);
    *dest = *source;
    dest->plotOptions = options;
    return 1;
}

extern "C" IFVars *newIFVars(void)
{
    IFVars *record = static_cast<IFVars *>(calloc(1, sizeof(IFVars)));
    if (record != nullptr && !CopyIFVars(record, &defaultLumoVariables)) {
        free(record);
        return nullptr;
    }
    return record;
}

extern "C" void deleteIFVars(IFVars *record)
{
    if (record == nullptr)
        return;
    free(record->plotOptions);
    free(record);
}

/* Whether name ends in suffix, compared exactly or ignoring ASCII case. */
static bool ends_with(const char *name, size_t n, const char *suffix, bool exact)
{
    size_t k = strlen(suffix);
    if (n < k)
        return false;
    const char *tail = name + n - k;
    for (size_t i = 0; i < k; i++) {
        char a = tail[i], b = suffix[i];
        if (!exact) {
            a = (char)(a >= 'A' && a <= 'Z' ? a + 32 : a);
            b = (char)(b >= 'A' && b <= 'Z' ? b + 32 : b);
        }
        if (a != b)
            return false;
    }
    return true;
}

static const char PLAIN_PREAMBLE[] = "<pre>";
static const char STYLED_PREAMBLE[] =
    "<pre class=\"tavix_session\" style=\"background:#212825;padding:10px;"
    "font-family:monospace;line-height:normal\">";

extern "C" int InitializeEchoFile(IFVars *record)
{
    FILE *f = host_log_open(record->echoFile, "w");
    if (f == nullptr) {
        record->echoFile[0] = 0;
        return 0;
    }
    const char *name = record->echoFile;
    size_t n = strlen(name);
    const char *preamble = nullptr;
    record->echoFileHTML = 0;
    if (n >= 5) {
        if (ends_with(name, n, ".HTML", true) || ends_with(name, n, ".HTM", true)) {
            preamble = PLAIN_PREAMBLE;
            record->echoFileHTML = -1;
        } else if (ends_with(name, n, ".html", false) || ends_with(name, n, ".htm", false)) {
            preamble = STYLED_PREAMBLE;
            record->echoFileHTML = 1;
        }
    }
    bool written = preamble == nullptr || fputs(preamble, f) >= 0;
    if (fclose(f) != 0 || !written) {
        record->echoFile[0] = 0;
        record->echoFileHTML = 0;
        return 0;
    }
    return 1;
}
