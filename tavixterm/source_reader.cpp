/*
** The source reader and the source name table.
**
** Bytes come one at a time from the buffered stream, so a file costs no
** more memory than its longest line. The character after a carriage return
** is looked at to fold CR LF; when it is something else it waits in the
** reader rather than in the stream, as a stream keeps only one byte pushed
** back and a two-byte file would need two.
**
** Names are interned for the whole run (messages keep pointers to them),
** found through a hash of their folded text: a run usually meets a handful
** of files, but every $file directive names one, and a script of many,
** compared with each name before, took time quadratic in them. Two
** spellings are one name only where the host takes them for one file: on
** Windows letter case aside and either slash a separator; on POSIX A.mpl
** and a.mpl are two files and a backslash is a character of a name, so
** folding them would name another file in a message.
*/
#include "tavixterm/source_reader.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "host/console_info.h"
#include "host/platform.h"
#include "host/utf8.h"

namespace {

const bool kBackslashSeparates = HOST_DIR_SEPARATOR == '\\';

int foldCase(int c) { return HOST_FILE_NAMES_FOLD_CASE && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool sameBytes(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (foldCase((unsigned char)a[i]) != foldCase((unsigned char)b[i]))
            return false;
    return true;
}

// The names by their folded text. Neither the texts nor the index are
// ever freed: a destructor at exit would run while names are still in use.
std::unordered_map<std::string, const char *> *nameIndex = nullptr;

const char *intern(const std::string &name)
{
    char *text = nullptr;
    try {
        std::string key = name;
        for (char &c : key)
            c = (char)foldCase((unsigned char)c);
        if (!nameIndex)
            nameIndex = new std::unordered_map<std::string, const char *>;
        auto found = nameIndex->find(key);
        if (found != nameIndex->end())
            return found->second;
        text = static_cast<char *>(malloc(name.size() + 1));
        if (!text)
            return nullptr;
        memcpy(text, name.c_str(), name.size() + 1);
        nameIndex->emplace(std::move(key), text);
        return text;
    } catch (const std::bad_alloc &) {
        free(text);
        return nullptr;
    }
}

// The body of a path after its drive and leading slashes: './' runs taken
// off the front, doubled slashes and '/./' collapsed, then every 'x/..'
// removed from the left.
std::string collapse(const char *rest)
{
    while (rest[0] == '.' && rest[1] == '/') {
        rest += 2;
        if (rest[0] != '.')
            break;
    }
    while (*rest == '/')
        rest++;
    std::string body;
    for (const char *p = rest; *p; p++) {
        if (*p != '/') {
            body += *p;
            continue;
        }
        if (p[1] == '/' || p[1] == 0)
            continue;
        if (p[1] == '.' && p[2] == 0)
            break;
        if (p[1] == '.' && p[2] == '/') {
            p++;
            continue;
        }
        body += '/';
    }
    std::vector<std::string> segments;
    for (size_t from = 0;;) {
        size_t slash = body.find('/', from);
        segments.push_back(body.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    for (size_t i = 0; i + 1 < segments.size();) {
        if (segments[i] != ".." && segments[i + 1] == "..") {
            segments.erase(segments.begin() + (ptrdiff_t)i, segments.begin() + (ptrdiff_t)i + 2);
            i = 0;
        } else {
            i++;
        }
    }
    std::string out;
    for (size_t i = 0; i < segments.size(); i++) {
        if (i)
            out += '/';
        out += segments[i];
    }
    return out;
}

bool rootRead = false;
const char *installRoot = nullptr;

bool isStandardInput(const SourceReader *reader) { return reader->file == stdin; }

void resetReader(SourceReader *reader)
{
    if (reader->file && !isStandardInput(reader))
        fclose(reader->file);
    free(reader->block);
    reader->block = nullptr;
    reader->blockLength = reader->blockPosition = 0;
    reader->file = nullptr;
    reader->displayName = nullptr;
    reader->lineNumber = 0;
    reader->lineStart = -1;
    reader->charPosition = -1;
    reader->atLineStart = 1;
    reader->atEnd = 0;
    reader->byteOrder = SRC_8BIT;
    reader->pendingCode = -1;
    reader->pendingChar = 0;
    reader->markUnseen = 0;
    reader->heldCount = reader->heldPosition = 0;
}

bool refill(SourceReader *reader)
{
    reader->blockPosition = 0;
    reader->blockLength = (int32_t)fread(reader->block, 1, SRC_BLOCK_BYTES, reader->file);
    return reader->blockLength > 0;
}

// The first byte of standard input, a UTF-8 mark before it passed over.
// The bytes of a mark begun and broken off are handed out as they came: a
// stream takes back only one.
int firstOfStandardInput(SourceReader *reader)
{
    static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    int n = 0;
    for (; n < 3; n++) {
        int c = getc(reader->file);
        if (c != mark[n]) {
            if (n == 0)
                return c;
            if (c != EOF)
                reader->held[n++] = (unsigned char)c;
            reader->heldCount = n;
            reader->heldPosition = 1;
            return reader->held[0];
        }
        reader->held[n] = (unsigned char)c;
    }
    return getc(reader->file);
}

int nextByte(SourceReader *reader)
{
    if (reader->heldPosition < reader->heldCount)
        return reader->held[reader->heldPosition++];
    if (reader->markUnseen) {
        reader->markUnseen = 0;
        return firstOfStandardInput(reader);
    }
    if (!reader->block)
        return getc(reader->file);
    if (reader->blockPosition == reader->blockLength && !refill(reader))
        return EOF;
    return reader->block[reader->blockPosition++];
}

int endCode(SourceReader *reader) { return ferror(reader->file) ? SRC_READ_ERROR : SRC_END; }

const int CTRL_Z = 0x1A;

// Whether no byte follows the one just read (a read that fails counts as
// the end, and the next read reports the failure).
bool nothingAfter(SourceReader *reader)
{
    if (reader->heldPosition < reader->heldCount)
        return false;
    if (reader->block)
        return reader->blockPosition == reader->blockLength && !refill(reader);
    int c = getc(reader->file);
    if (c == EOF)
        return true;
    ungetc(c, reader->file);
    return false;
}

// One character as the file stores it: a byte, or a pair in the file's
// order.
int readUnit(SourceReader *reader, int *out)
{
    int first = nextByte(reader);
    if (first == EOF)
        return endCode(reader);
    int c = first;
    if (reader->byteOrder != SRC_8BIT) {
        int second = nextByte(reader);
        if (second == EOF)
            return ferror(reader->file) ? SRC_READ_ERROR : SRC_HALF_CHAR;
        c = reader->byteOrder == SRC_LITTLE_ENDIAN ? first | second << 8 : first << 8 | second;
        if (c > 255)
            return SRC_WIDE_CHAR;
    }
    if (c == 0)
        return SRC_NUL_CHAR;
    // A Ctrl-Z as the last byte ends the text as DOS tools end it; one with
    // text after it is a character that the parser reports.
    if (c == CTRL_Z && reader->byteOrder == SRC_8BIT && nothingAfter(reader))
        return endCode(reader);
    *out = c;
    return SRC_OK;
}

// One character into out[*n] unless it ends the run (a line end, the end,
// a failure), which is kept for the next srcReaderGetChar.
bool takeUnit(SourceReader *reader, char *out, int64_t *n)
{
    int c = 0;
    int code = readUnit(reader, &c);
    if (code != SRC_OK || c == '\r' || c == '\n') {
        reader->pendingCode = code;
        reader->pendingChar = c;
        return false;
    }
    out[(*n)++] = (char)c;
    return true;
}

} // namespace

const char *srcNormalizePath(const char *path)
{
    std::string copy(path ? path : "");
    for (char &c : copy)
        if (c == '\\' && kBackslashSeparates)
            c = '/';
    const char *p = copy.c_str();
    size_t drive = ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':' ? 2 : 0;
    size_t slashes = 0;
    while (p[drive + slashes] == '/')
        slashes++;
    size_t restore = slashes == 0 ? 0 : drive ? 1 : slashes > 2 ? 2 : slashes;
    std::string name(p, drive);
    name.append(restore, '/');
    name.append(collapse(p + drive + slashes));
    return intern(name);
}

void srcForgetInstallRoot(void)
{
    rootRead = false;
    installRoot = nullptr;
}

void srcDisplayName(SourceReader *reader, const char *path)
{
    if (!path) {
        reader->displayName = nullptr;
        return;
    }
    if (!rootRead) {
        rootRead = true;
        if (char *root = getenvUTF8("TAVIX_ROOT")) {
            installRoot = srcNormalizePath(root);
            free(root);
        }
    }
    const char *name = srcNormalizePath(path);
    size_t n = installRoot ? strlen(installRoot) : 0;
    if (name && n > 0 && strlen(name) > n && name[n] == '/') {
        if (sameBytes(name, installRoot, n)) {
            std::string shortened(1, '>');
            shortened.append(name + n + 1);
            name = intern(shortened);
        }
    }
    reader->displayName = name;
}

int srcReaderOpen(SourceReader *reader, const char *name)
{
    FILE *f = fopenUTF8(name, "rb");
    if (!f) {
        resetReader(reader);
        return SRC_CANNOT_OPEN;
    }
    return srcReaderAttach(reader, f, name);
}

int srcReaderAttach(SourceReader *reader, FILE *stream, const char *name)
{
    reader->file = nullptr;
    resetReader(reader);
    reader->file = stream;
    srcDisplayName(reader, name);
    if (isStandardInput(reader)) {
        // Bytes as they are, CR LF folded here: Windows gives a program its
        // standard input in text mode, which ends it at the first Ctrl-Z.
        host_stream_binary_mode(stream);
        // Looked at by the first read, so that attaching never waits on a
        // pipe.
        reader->markUnseen = 1;
        return SRC_OK;
    }
    auto refuse = [&](int code) {
        resetReader(reader);
        return code;
    };
    int first = getc(stream);
    if (first == EOF)
        return refuse(ferror(stream) ? SRC_READ_ERROR : SRC_EMPTY);
    if (first == 0xFF || first == 0xFE) {
        int second = getc(stream);
        if (first == 0xFF && second == 0xFE)
            reader->byteOrder = SRC_LITTLE_ENDIAN;
        else if (first == 0xFE && second == 0xFF)
            reader->byteOrder = SRC_BIG_ENDIAN;
        else
            return refuse(SRC_NOT_TEXT);
    } else if (first == 0xEF) {
        // A UTF-8 mark: the text after it is read as bytes, as any 8-bit file.
        if (getc(stream) != 0xBB || getc(stream) != 0xBF)
            return refuse(SRC_NOT_TEXT);
    } else if ((first >= 8 && first <= 13) || (first >= 32 && first <= 126)) {
        if (ungetc(first, stream) == EOF)
            return refuse(SRC_READ_ERROR);
    } else if (first >= 0xC2 && first <= 0xF4) {
        // UTF-8 text that begins with a character beyond ASCII (a Greek
        // letter for a name, say) is text all the same; a lone byte of that
        // range is not. The character's bytes go back through the block, as
        // a stream takes back only one.
        unsigned char lead[4] = {(unsigned char)first};
        int n = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        for (int i = 1; i < n; i++) {
            int c = getc(stream);
            if (c == EOF && ferror(stream))
                return refuse(SRC_READ_ERROR);
            if (c == EOF || !utf8Continuation((unsigned char)c))
                return refuse(SRC_NOT_TEXT);
            lead[i] = (unsigned char)c;
        }
        reader->block = static_cast<unsigned char *>(malloc(SRC_BLOCK_BYTES));
        if (!reader->block)
            return refuse(SRC_READ_ERROR);
        memcpy(reader->block, lead, (size_t)n);
        reader->blockLength = n;
        return SRC_OK;
    } else {
        return refuse(SRC_NOT_TEXT);
    }
    // Without memory for a block the stream's own buffer serves.
    reader->block = static_cast<unsigned char *>(malloc(SRC_BLOCK_BYTES));
    return SRC_OK;
}

int srcReaderNamed(SourceReader *reader, const char *name)
{
    reader->file = nullptr;
    resetReader(reader);
    srcDisplayName(reader, name);
    return SRC_OK;
}

void srcReaderSetPosition(SourceReader *reader, int64_t line, int64_t position)
{
    reader->lineNumber = line - 1;
    reader->charPosition = position - 1;
    reader->atLineStart = 1;
}

void srcReaderClose(SourceReader *reader) { resetReader(reader); }

int srcReaderGetChar(SourceReader *reader, int *out)
{
    if (!reader->file)
        return SRC_END;
    reader->charPosition++;
    if (reader->atLineStart) {
        reader->lineNumber++;
        reader->lineStart = reader->charPosition;
        reader->atLineStart = 0;
    }
    int c = 0;
    int code;
    if (reader->pendingCode >= 0) {
        code = reader->pendingCode;
        c = reader->pendingChar;
        reader->pendingCode = -1;
    } else {
        code = readUnit(reader, &c);
    }
    if (code != SRC_OK) {
        reader->atEnd = 1;
        return code;
    }
    if (c == '\r') {
        c = '\n';
        reader->charPosition++;
        int next = 0;
        int nextCode = readUnit(reader, &next);
        if (nextCode != SRC_OK || next != '\n') {
            reader->pendingCode = nextCode;
            reader->pendingChar = next;
            reader->charPosition--;
        }
    }
    if (c == '\n')
        reader->atLineStart = 1;
    *out = c;
    return SRC_OK;
}

int64_t srcReaderGetRun(SourceReader *reader, char *out, int64_t room)
{
    if (!reader->file || reader->pendingCode >= 0)
        return 0;
    int64_t n = 0;
    if (reader->byteOrder == SRC_8BIT && reader->block) {
        while (n < room) {
            if (reader->blockPosition == reader->blockLength && !refill(reader)) {
                reader->pendingCode = endCode(reader);
                break;
            }
            const unsigned char *p = reader->block + reader->blockPosition;
            int64_t available = std::min<int64_t>(reader->blockLength - reader->blockPosition, room - n);
            int64_t i = 0;
            for (; i < available && p[i] != '\n' && p[i] != '\r' && p[i] != 0 && p[i] != CTRL_Z; i++)
                out[n + i] = (char)p[i];
            n += i;
            reader->blockPosition += (int32_t)i;
            if (i < available && p[i] == CTRL_Z)
                break;   // left for srcReaderGetChar, which looks past it
            if (i < available) {
                reader->blockPosition++;
                reader->pendingCode = p[i] == 0 ? SRC_NUL_CHAR : SRC_OK;
                reader->pendingChar = p[i];
                break;
            }
        }
    } else if (reader->block) {
        bool little = reader->byteOrder == SRC_LITTLE_ENDIAN;
        while (n < room) {
            int64_t pairs = std::min<int64_t>((reader->blockLength - reader->blockPosition) / 2, room - n);
            const unsigned char *p = reader->block + reader->blockPosition;
            int64_t i = 0;
            for (; i < pairs; i++) {
                int c = little ? p[2 * i] | p[2 * i + 1] << 8 : p[2 * i] << 8 | p[2 * i + 1];
                if (c == 0 || c > 255 || c == '\r' || c == '\n')
                    break;
                out[n + i] = (char)c;
            }
            n += i;
            reader->blockPosition += (int32_t)(2 * i);
            if (i == pairs && n < room && pairs > 0)
                continue;
            if (n == room)
                break;
            // a pair across the block's end, a line end or anything else
            if (!takeUnit(reader, out, &n))
                break;
        }
    } else {
        while (n < room && takeUnit(reader, out, &n)) {
        }
    }
    if (n > 0) {
        if (reader->atLineStart) {
            reader->lineNumber++;
            reader->lineStart = reader->charPosition + 1;
            reader->atLineStart = 0;
        }
        reader->charPosition += n;
    }
    return n;
}

void srcReaderSkipToEnd(SourceReader *reader)
{
    if (!reader->file)
        return;
    reader->pendingCode = -1;
    reader->blockLength = reader->blockPosition = 0;
    reader->markUnseen = 0;
    reader->heldCount = reader->heldPosition = 0;
    if (fseek(reader->file, 0, SEEK_END) != 0) {
        char block[1024];
        while (fread(block, 1, sizeof block, reader->file) == sizeof block) {
        }
    }
    reader->atEnd = 1;
}

const char *srcReaderCodeText(int code)
{
    switch (code) {
    case SRC_READ_ERROR: return "read error";
    case SRC_HALF_CHAR: return "the file ends inside a two-byte character";
    case SRC_WIDE_CHAR: return "a character above 255";
    case SRC_NUL_CHAR: return "a NUL character";
    case SRC_NOT_TEXT: return "not a text file";
    case SRC_CANNOT_OPEN: return "cannot open the file";
    default: return "empty file";
    }
}
