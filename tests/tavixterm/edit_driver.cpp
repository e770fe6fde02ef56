// The test driver of the console line editor in a real terminal: it edits
// lines with ttyEditLine under the prompt "> " and prints each line handed
// out in brackets, until "quit". Completion statements get scripted replies
// ("plo" completes to "plot", "int" lists three names, anything else has no
// reply) in place of a kernel.
//
//   edit_driver SCREENWIDTH [echofile]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "tavixterm/completion.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/output.h"

namespace {

int scripted(TavixKernel *, const char *statement, CompletionRequest *request)
{
    if (strstr(statement, "(\"plo\")") != nullptr)
        ttyCompletionText(request, 3, "\"t\"\n");
    else if (strstr(statement, "(\"int\")") != nullptr)
        ttyCompletionText(request, 3, "[\"int\", \"integer\", \"intersect\"]\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    initializeLumoVariables(nullptr, nullptr);
    defaultLumoVariables.screenWidth = atoi(argv[1]);
    defaultLumoVariables.ansiColour = 1;
    defaultLumoVariables.ansiEditing = 1;
    defaultLumoVariables.historySize = 100;
    defaultLumoVariables.historyFile[0] = '\0';
    if (argc > 2) {
        snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", argv[2]);
        InitializeEchoFile(&defaultLumoVariables);
    }
    ttyCompletionEvaluate = scripted;
    ttyPutString(TTY_CONSOLE, "START\n");
    for (;;) {
        std::string line;
        int c;
        do {
            c = ttyEditLine("> ", 1, 1);
            line += (char)c;
        } while (c != '\n');
        line.pop_back();
        ttyPutString(TTY_CONSOLE, ("[" + line + "]\n").c_str());
        if (line == "quit")
            return 0;
    }
}
