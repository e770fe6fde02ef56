/*
** The process locale switched for the span of a test, as a program that
** embeds the library switches it with setlocale(LC_ALL, ...) before it
** makes its first call, and put back at the end of the scope.
**
** The names are the locales that change what the C library does to text
** the library writes or reads: a decimal comma (German, French), a capital
** I that does not fold to i (Turkish, in UTF-8 and in its single-byte
** codeset), a multibyte codeset that is not UTF-8 (Japanese EUC). The
** Windows names stand for the same on that host. A name the host does not
** have is passed over, so a test loops over the ones it can switch to.
*/
#ifndef TAVIX_TESTS_SCOPED_LOCALE_H
#define TAVIX_TESTS_SCOPED_LOCALE_H

#include <clocale>
#include <string>
#include <vector>

namespace testlocale {

class Scoped {
public:
    explicit Scoped(const char *name)
    {
        const char *old = std::setlocale(LC_ALL, nullptr);
        saved_ = old != nullptr ? old : "C";
        switched_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~Scoped() { std::setlocale(LC_ALL, saved_.c_str()); }
    Scoped(const Scoped &) = delete;
    Scoped &operator=(const Scoped &) = delete;
    bool switched() const { return switched_; }

private:
    std::string saved_;
    bool switched_ = false;
};

inline const std::vector<const char *> &Foreign()
{
    static const std::vector<const char *> names = {
        "de_DE.UTF-8", "fr_FR.UTF-8",         "tr_TR.UTF-8",         "tr_TR.ISO-8859-9",
        "ja_JP.eucjp", "German_Germany.1252", "Turkish_Turkey.1254",
    };
    return names;
}

/* The foreign locales this host can switch to. */
inline std::vector<const char *> Available()
{
    std::vector<const char *> found;
    for (const char *name : Foreign()) {
        Scoped probe(name);
        if (probe.switched())
            found.push_back(name);
    }
    return found;
}

} // namespace testlocale

#endif
