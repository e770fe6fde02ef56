/*
** Text-mode help: carrying out HELP stream requests and "?topic" lines on
** the help databases of the user's machine.
**
** The process keeps the database path list, one open session and one memory
** area for lookup results between requests; the session reopens after every
** change (setpath, insert, delete, refresh) and the area is recycled once it
** has grown past RECYCLE_WORDS, so a long session does not grow without end.
**
** Every failure, whether found here or inside the help API, reaches userror,
** whose procedure for the request (ttyHelpRaise) throws help_error; the entry
** points catch it and hand the message to the caller's error callback. What a
** request sets up (its memory area, its content, the shown topic) is undone
** by guards, so an error, or an exception from a caller's callback, leaves
** nothing behind: ttyCurrentHelpTopic in particular never outlives the text
** it points at.
*/
#include "help/tty_help.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/exceptions.h"
#include "core/memarea.h"
#include "core/utf8.h"
#include "help/hdb_query.h"
#include "help/hdb_write.h"
#include "help/help_request.h"
#include "help/worksheet.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/utf8.h"

using orvandel::tavix::help_error;

const char *ttyCurrentHelpTopic = nullptr;
TTYHelpHTMLRenderer ttyHelpRenderHTML = renderWorksheetHTML;

namespace {

/* Words the help area hands out before it is recycled with the session. */
enum { RECYCLE_WORDS = 65536 };
/* Bytes of a topic that a lookup uses. */
enum { LOOKUP_TOPIC_MAX = 255 };
/* Bytes of a topic in the "not found" message. */
enum { MESSAGE_TOPIC_MAX = 50 };
/* The browser hierarchy a help stream's entries go to. */
enum { BROWSER_TREE = 9 };
enum { ACTIVE_TOPIC = 1, HTML_OUTPUT = 2, LINK_ATTRIBUTE = 4 };

const char kOutOfMemory[] = "out of memory";

/* ---------------------------------------------------------- process state */

char **ttyHelpPath = nullptr;        /* null-terminated, owned strings */
size_t ttyHelpPathCount = 0;
MemArea *ttyHelpArea = nullptr;
HelpSession *ttyHelpSession = nullptr;
std::string ttyHelpShownTopic;       /* what ttyCurrentHelpTopic points at */

/* the worksheet being rendered */
const unsigned char *ttyHelpWorksheet = nullptr;
size_t ttyHelpWorksheetLength = 0;
size_t ttyHelpWorksheetNext = 0;

/* --------------------------------------------------------- default callbacks */

int64_t ttyHelpPutChar(void *, int c)
{
    putchar(c);
    return 0;
}

int64_t ReturnZero(void *, int) { return 0; }

void ttyHelpDefaultError(void *, const char *message) { fprintf(stderr, "Error, %s\n", message); }

/* ------------------------------------------------------------------ errors */

/* The message of the error a request ends with. */
struct Raised {
    const char *message = nullptr;
    bool owned = false;

    void clear()
    {
        if (owned)
            free(const_cast<char *>(message));
        message = nullptr;
        owned = false;
    }
    ~Raised() { clear(); }
};

ALGEB ttyHelpRaise(const char *message, void *data)
{
    Raised *r = static_cast<Raised *>(data);
    r->clear();
    char *copy = strdup(message ? message : "");
    r->message = copy ? copy : kOutOfMemory;
    r->owned = copy != nullptr;
    throw help_error();
}

[[noreturn]] void ttyHelpFail(const char *message)
{
    userror(message);
    /* ttyHelpRaise never returns; a procedure pushed above it might */
    throw help_error();
}

/* The caller's callbacks and what one display needs. */
struct Display {
    void *data = nullptr;
    TTYHelpCharProc putc = nullptr;
    TTYHelpAttribProc attrib = nullptr;
    TTYHelpErrorProc error = nullptr;
    const char *linkPrefix = nullptr;
    const char *linkSuffix = nullptr;
    int64_t width = 0;
    const char *section = nullptr;
    int32_t flags = 0;

    void put(const char *text) const
    {
        for (; *text; text++)
            putc(data, (unsigned char)*text);
    }
    /* A byte of what a database holds (a topic name, plain help text); in
       HTML its markup characters become entities, so that no text becomes
       markup in the viewer. */
    void putText(unsigned char c) const
    {
        if (flags & HTML_OUTPUT && c == '&')
            put("&amp;");
        else if (flags & HTML_OUTPUT && c == '<')
            put("&lt;");
        else if (flags & HTML_OUTPUT && c == '>')
            put("&gt;");
        else
            putc(data, c);
    }
    void putName(const char *text) const
    {
        for (; *text; text++)
            putText((unsigned char)*text);
    }
    bool html() const { return (flags & HTML_OUTPUT) != 0; }
};

/* What every entry point sets up and undoes: defaults for missing
   callbacks, the error procedure, and the shown topic restored. */
class Request {
public:
    Request(TTYHelpCharProc putc, TTYHelpAttribProc attrib, TTYHelpErrorProc error, int64_t width, void *data)
        : savedTopic_(ttyCurrentHelpTopic), guard_(ttyHelpRaise, &raised_)
    {
        display_.data = data;
        display_.putc = putc ? putc : ttyHelpPutChar;
        display_.attrib = attrib ? attrib : ReturnZero;
        display_.error = error ? error : ttyHelpDefaultError;
        display_.width = width;
    }
    ~Request()
    {
        ttyCurrentHelpTopic = savedTopic_;
        ttyHelpWorksheet = nullptr;
        ttyHelpWorksheetLength = ttyHelpWorksheetNext = 0;
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    Display &display() { return display_; }

    /* Runs the work; a help error (or exhausted memory) goes to the error
       callback and ends it. */
    template <class F> void run(F &&work)
    {
        const char *message = nullptr;
        try {
            work();
            return;
        } catch (const help_error &) {
            message = raised_.message ? raised_.message : "help error";
        } catch (const std::bad_alloc &) {
            message = kOutOfMemory;
        }
        ttyCurrentHelpTopic = savedTopic_;
        display_.error(display_.data, message);
        raised_.clear();
    }

private:
    Display display_;
    const char *savedTopic_;
    Raised raised_;
    ErrorProcGuard guard_;
};

void showTopicName(const char *topic)
{
    ttyHelpShownTopic = topic ? topic : "help";
    ttyCurrentHelpTopic = ttyHelpShownTopic.c_str();
}

/* ------------------------------------------------------------ the session */

void ttyHelpEndSession()
{
    HelpSession *s = ttyHelpSession;
    ttyHelpSession = nullptr;
    tvxhelp_end(s);
}

void ttyHelpOpenSession()
{
    if (ttyHelpArea && ttyHelpArea->total > RECYCLE_WORDS) {
        MemArea *area = ttyHelpArea;
        ttyHelpArea = nullptr;
        area_dispose(area);
        ttyHelpEndSession();
    }
    if (!ttyHelpArea) {
        ttyHelpArea = area_create(AREA_ALIGN, "help");
        if (!ttyHelpArea)
            ttyHelpFail("could not create memory area for help");
    }
    if (!ttyHelpSession) {
        ttyHelpSession = tvxhelp_start(ttyHelpPath, tvxhelp_userror);
        if (!ttyHelpSession)
            ttyHelpFail("could not create help session");
    }
}

/* --------------------------------------------------------------- the path */

bool ends_with(const char *text, size_t length, const char *end, bool anyCase)
{
    size_t n = strlen(end);
    if (length < n)
        return false;
    const char *tail = text + length - n;
    for (size_t i = 0; i < n; i++) {
        unsigned char a = (unsigned char)tail[i], b = (unsigned char)end[i];
        if (anyCase ? tolower(a) != tolower(b) : a != b)
            return false;
    }
    return true;
}

const char *file_part(const char *name)
{
    const char *part = name;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            part = p + 1;
    return part;
}

/* A path list under construction; freed unless it is taken. */
class PathList {
public:
    ~PathList()
    {
        for (char *name : names_)
            free(name);
    }
    void add(const std::string &name)
    {
        try {
            names_.reserve(names_.size() + 2);
        } catch (const std::bad_alloc &) {
            ttyHelpFail("out of memory for help path");
        }
        char *copy = strdup(name.c_str());
        if (!copy)
            ttyHelpFail("out of memory for help path entry");
        names_.push_back(copy);
    }
    /* The list as a malloc'd null-terminated array; this list is emptied. */
    char **take()
    {
        char **array = static_cast<char **>(malloc((names_.size() + 1) * sizeof(char *)));
        if (!array)
            ttyHelpFail("out of memory for help path");
        if (!names_.empty()) // an empty vector's data may be null
            memcpy(array, names_.data(), names_.size() * sizeof(char *));
        array[names_.size()] = nullptr;
        names_.clear();
        return array;
    }

private:
    std::vector<char *> names_;
};

void freePath()
{
    if (ttyHelpPath) {
        for (char **p = ttyHelpPath; *p; p++)
            free(*p);
        free(ttyHelpPath);
    }
    ttyHelpPath = nullptr;
    ttyHelpPathCount = 0;
}

/* Adds the databases of the folder "classic" that stands beside a
   "standard.hdb". */
void addClassicFolder(PathList &list, const char *name, size_t length)
{
    std::string folder(name, length - strlen("standard.hdb"));
    folder += "classic";
    int count = 0;
    char **entries = ListDirectory(folder.c_str(), &count);
    if (!entries)
        return;
    struct Entries {
        char **names;
        int count;
        ~Entries()
        {
            for (int i = 0; i < count; i++)
                free(names[i]);
            free(names);
        }
    } owner{entries, count};
    for (int i = 0; i < count; i++) {
        size_t n = strlen(entries[i]);
        if (n > 4 && ends_with(entries[i], n, ".hdb", true))
            list.add(folder + HOST_DIR_SEPARATOR + entries[i]);
    }
}

void setPath(const char *const *names)
{
    PathList list;
    size_t count = 0;
    for (const char *const *p = names; p && *p; p++) {
        const char *name = *p;
        size_t length = strlen(name);
        if (strcmp(file_part(name), "SDictionary.hdb") == 0)
            continue;
        if (length >= 8 && ends_with(name, length, "_ja.hdb", false))
            continue;
        if (length >= 12 && ends_with(name, length, "standard.hdb", false))
            addClassicFolder(list, name, length);
        else
            list.add(name);
    }
    char **array = list.take();
    for (char **p = array; *p; p++)
        count++;
    ttyHelpEndSession();
    freePath();
    ttyHelpPath = array;
    ttyHelpPathCount = count;
}

/* The database an insert or delete names: the file itself when it ends in
   ".help", else "tavix.help" in that folder. */
std::string databasePath(const char *helpfile, const char *failure)
{
    try {
        const char *dot = strrchr(helpfile, '.');
        if (dot && ends_with(dot, strlen(dot), ".help", true) && strlen(dot) == 5)
            return helpfile;
        return std::string(helpfile) + HOST_DIR_SEPARATOR + "tavix.help";
    } catch (const std::bad_alloc &) {
        ttyHelpFail(failure);
    }
}

/* ------------------------------------------------------------ showing help */

int ttyHelpNextChar(void *)
{
    if (!ttyHelpWorksheet || ttyHelpWorksheetNext >= ttyHelpWorksheetLength ||
        ttyHelpWorksheet[ttyHelpWorksheetNext] == 0)
        return -1;
    /* 1..255: a byte 0xFF is text, not the end */
    return ttyHelpWorksheet[ttyHelpWorksheetNext++];
}

void ttyHelpShowContent(const Display &d, const char *topic, const char *content, size_t length, int32_t kind)
{
    if ((kind & ACTIVE_TOPIC || (topic && strcmp(topic, "worksheet") == 0)) && !d.html()) {
        d.put("This topic can only be viewed under the worksheet interface.\n");
        return;
    }
    if (!content || length == 0)
        return;
    if (content[0] == '{') {
        ttyHelpWorksheet = reinterpret_cast<const unsigned char *>(content);
        ttyHelpWorksheetLength = length;
        ttyHelpWorksheetNext = 0;
        if (!d.html()) {
            renderWorksheetText(d.section, ttyHelpNextChar, d.putc, d.attrib, d.width, d.data);
        } else if (ttyHelpRenderHTML) {
            ttyHelpRenderHTML(topic, d.section, ttyHelpNextChar, d.putc, d.linkPrefix, d.linkSuffix, d.width,
                              d.data);
        } else {
            ttyHelpFail("HTML help pages cannot be shown by this program");
        }
        ttyHelpWorksheet = nullptr;
        return;
    }
    /* plain help text: printable bytes and line feeds; between a first and
       a second ESC everything, between the second and a third nothing. An
       HTML viewer gets the same bytes with its markup characters escaped:
       an ESC section is for a terminal, never a way into the page. */
    enum { PLAIN, RAW, DROPPED } state = PLAIN;
    for (size_t i = 0; i < length && content[i]; i++) {
        unsigned char c = (unsigned char)content[i];
        if (c == 27) {
            state = state == PLAIN ? RAW : state == RAW ? DROPPED : PLAIN;
        } else if (state == RAW || (state == PLAIN && ((c >= 32 && c <= 126) || c == '\n'))) {
            d.putText(c);
        }
    }
}

int32_t contentCallback(void *data, int32_t, const char *topic, int32_t length, const char *content,
                        int32_t active)
{
    ttyHelpShowContent(*static_cast<const Display *>(data), topic, content, length > 0 ? (size_t)length : 0,
                       active);
    return 0;
}

/* The "not found" message, the topic cut between characters. */
[[noreturn]] void notFound(const char *topic)
{
    std::string message = "help for `" + std::string(topic, utf8Cut(topic, strlen(topic), MESSAGE_TOPIC_MAX)) + "` not found";
    ttyHelpFail(message.c_str());
}

void listEntry(const Display &d, const char *name)
{
    d.put(d.html() ? "<LI>" : "   ");
    d.attrib(d.data, LINK_ATTRIBUTE);
    d.putName(name);
    d.attrib(d.data, 0);
    d.put("\n");
}

void ttyHelpNearMisses(const Display &d, const HelpTopicRecord *names, const char *topic)
{
    bool any = false;
    for (const HelpTopicRecord *r = names; r; r = r->next) {
        if (strchr(r->topic, ','))
            continue;
        if (!any)
            d.put(d.html() ? "<H2>No exact matches found, please try one of the following:\n</H2><UL>"
                           : "No exact matches found, please try one of the following:\n");
        any = true;
        listEntry(d, r->topic);
    }
    if (!any)
        notFound(topic);
    if (d.html())
        d.put("</UL>");
}

void ttyHelpShowTopic(Display &d, const char *topic, const char *section, const char *content, size_t length,
                      int32_t kind)
{
    if (section && !*section)
        section = nullptr;
    if (section && strcmp(section, "description") == 0)
        section = "info";
    d.section = section;
    if (content) {
        showTopicName(topic);
        ttyHelpShowContent(d, topic, content, length, kind);
        return;
    }
    ttyHelpOpenSession();
    showTopicName("help");
    std::string key(topic ? topic : "", 0, LOOKUP_TOPIC_MAX);
    topic_normal(key.data());
    key.resize(strlen(key.c_str()));
    HelpTopicRecord *matches = tvxhelp_topic(ttyHelpSession, ttyHelpArea, key.c_str());
    if (!matches) {
        HelpTopicRecord *names = tvxhelp_topiclist(ttyHelpSession, ttyHelpArea, key.c_str(), HELP_LIST_PREFIX, 100);
        if (!names && key.size() > 3)
            names = tvxhelp_topiclist(ttyHelpSession, ttyHelpArea, key.substr(0, 3).c_str(), HELP_LIST_PREFIX, 100);
        if (!names)
            notFound(key.c_str());
        ttyHelpNearMisses(d, names, key.c_str());
        return;
    }
    std::vector<const char *> distinct;
    for (const HelpTopicRecord *r = matches; r; r = r->next) {
        bool seen = false;
        for (const char *t : distinct)
            seen = seen || strcmp(t, r->topic) == 0;
        if (!seen)
            distinct.push_back(r->topic);
    }
    if (distinct.size() == 1) {
        showTopicName(distinct[0]);
        tvxhelp_content(ttyHelpSession, distinct[0], contentCallback, &d);
        return;
    }
    d.put(d.html() ? "<H2>Multiple matches found:\n</H2><UL>" : "Multiple matches found:\n");
    for (const char *t : distinct)
        listEntry(d, t);
    if (d.html())
        d.put("</UL>");
}

/* -------------------------------------------------------------- requests */

void insertTopic(const HelpRequest &req, MemArea *area)
{
    std::string path = databasePath(req.helpfile, "out of memory during help insert");
    /* only a database that is not there is made: one that cannot be read
       for another reason keeps its topics */
    if (host_path_kind(path.c_str()) == HOST_PATH_MISSING)
        tvxhelp_create(path.c_str(), 1, nullptr, tvxhelp_userror);
    ttyHelpEndSession();
    if (req.browser) {
        /* the order is stored in 16 bits without a sign: 32768 to 65535
           pass the signed argument as their own bits */
        uint16_t order = req.sortorder > UINT16_MAX ? UINT16_MAX : (uint16_t)req.sortorder;
        tvxhelp_addtobrowser(path.c_str(), BROWSER_TREE, req.browser, req.topic, req.description,
                             tvxhelp_userror, (int16_t)order);
        return;
    }
    if (req.content_length > INT_MAX)
        ttyHelpFail("out of memory during help insert");
    WordListEntry *words = worksheetToWordlist(area, req.content);
    tvxhelp_insert(path.c_str(), req.topic, (int)req.content_length, req.content, req.parent, req.aliases, nullptr,
                   words, req.description, (int16_t)req.active, tvxhelp_userror);
}

void deleteTopic(const HelpRequest &req)
{
    ttyHelpEndSession();
    std::string path = databasePath(req.helpfile, "out of memory during help delete");
    if (req.browser)
        tvxhelp_deletefrombrowser(path.c_str(), BROWSER_TREE, req.browser, tvxhelp_userror);
    else
        tvxhelp_delete(path.c_str(), req.topic, tvxhelp_userror);
}

struct StreamArea {
    MemArea *area = area_create(0, "help stream");
    HelpRequest req{};
    ~StreamArea()
    {
        free(req.content);
        area_dispose(area);
    }
};

} // namespace

void ProcessTTYHelp(ALGEB request, TTYHelpCharProc putc, TTYHelpAttribProc attrib, TTYHelpErrorProc error,
                    int64_t width, void *data)
{
    Request call(putc, attrib, error, width, data);
    StreamArea stream;
    call.run([&] {
        HelpRequest &req = stream.req;
        if (const char *message = parseHelpStream(request, stream.area, &req))
            ttyHelpFail(message);
        const char *op = req.operation;
        if (strcmp(op, "setpath") == 0) {
            setPath(req.setpath);
        } else if (strcmp(op, "display") == 0) {
            Display &d = call.display();
            d.linkPrefix = req.link_prefix;
            d.flags = req.html;
            ttyHelpShowTopic(d, req.topic, req.section, req.content, (size_t)req.content_length, req.active);
        } else if (strcmp(op, "insert") == 0) {
            insertTopic(req, stream.area);
        } else if (strcmp(op, "delete") == 0) {
            deleteTopic(req);
        } else if (strcmp(op, "refresh") == 0) {
            ttyHelpEndSession();
        } else {
            ttyHelpFail("unexpected help stream operation");
        }
    });
}

void ProcessQMarkHelp(const char *line, TTYHelpCharProc putc, TTYHelpAttribProc attrib, TTYHelpErrorProc error,
                      int64_t width, void *data)
{
    Request call(putc, attrib, error, width, data);
    call.run([&] {
        const char *topic, *section;
        TranslateQMarkHelp(line, &topic, &section);
        ttyHelpShowTopic(call.display(), topic, section, nullptr, 0, 0);
    });
}

void ttyHelpReset(void)
{
    HelpSession *s = ttyHelpSession;
    ttyHelpSession = nullptr;
    if (s) {
        ErrorProcGuard quiet([](const char *, void *) -> ALGEB { return 0; }, nullptr);
        tvxhelp_end(s);
    }
    area_dispose(ttyHelpArea);
    ttyHelpArea = nullptr;
    freePath();
}
