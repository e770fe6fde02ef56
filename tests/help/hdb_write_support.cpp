/*
 * Gives tests a short-lived help database and ways to fill it. A TempPath names the file and
 * removes it, a FixedIdStart pins where ids begin, and insert_topic turns a NewTopic into chained
 * C lists and one insert call. with_store goes beneath those calls to edit the tree directly.
 * Failure messages pile up in one global vector, which nothing here empties.
 */
#include "hdb_write_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/filesys.h"
#include "host/platform.h"
#include "host/spawn.h"

std::vector<std::string> g_messages;
void record_message(const char *message) { g_messages.push_back(message); }

uint32_t FixedIdStart::value;

FixedIdStart::FixedIdStart(uint32_t start)
{
    value = start;
    // A lambda without captures converts to a plain function pointer, so the start has to sit in a
    // static member, shared by all objects.
    previous_ = help_set_id_start([]() { return value; });
}

FixedIdStart::~FixedIdStart() { help_set_id_start(previous_); }

TempPath::TempPath(const std::string &name)
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "_" + info->name() : "help";
    for (char &c : test)
        if (!isalnum((unsigned char)c))
            c = '_';
    // The process's id too: runs side by side share the temporary folder.
    path_ = (std::filesystem::temp_directory_path() /
             ("tvx48_" + std::to_string(host_own_process_id()) + "_" + test + "_" + name))
                .string();
    std::filesystem::remove(path_);
}

TempPath::~TempPath()
{
    std::error_code ec;
    // The error_code form is used because a destructor must not throw; a file that is not there is
    // no error.
    std::filesystem::remove(path_, ec);
}

WordList::WordList(std::initializer_list<std::pair<std::string, int>> words)
    : WordList(std::vector<std::pair<std::string, int>>(words))
{
}

WordList::WordList(const std::vector<std::pair<std::string, int>> &words)
{
    for (const auto &[w, n] : words) {
        texts_.push_back(w);
        // A std::list never moves its nodes, so this pointer into the text stays good as more
        // words are added.
        entries_.push_back({n, nullptr, texts_.back().data()});
    }
    // The links are set in a second pass, once every entry has its address.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        it->next = std::next(it) == entries_.end() ? nullptr : &*std::next(it);
}

AliasList::AliasList(std::initializer_list<std::string> aliases) : AliasList(std::vector<std::string>(aliases)) {}

AliasList::AliasList(const std::vector<std::string> &aliases)
{
    for (const std::string &a : aliases) {
        texts_.push_back(a);
        entries_.push_back({0, nullptr, texts_.back().data()});
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        it->next = std::next(it) == entries_.end() ? nullptr : &*std::next(it);
}

void insert_topic(const std::string &file, const NewTopic &t, HelpFailureCallback fail)
{
    WordList words(t.words);
    AliasList aliases(t.aliases);
    tvxhelp_insert(file.c_str(), t.name.c_str(), (int)t.content.size(), t.content.data(),
                   t.parent.empty() ? nullptr : t.parent.c_str(), aliases.head(), nullptr, words.head(),
                   t.description.empty() ? nullptr : t.description.c_str(), (int16_t)t.active, fail);
}

void with_store(const std::string &file, const std::function<void(mbtree *)> &fn)
{
    int fd = host_file_ops()->open(file.c_str(), HOST_FILE_RDWR);
    // A failed assertion leaves only this function, so the caller's test goes on.
    ASSERT_GE(fd, 0);
    mbtree *h = mbtree_open(fd, 0, hdb_compare_table, nullptr);
    ASSERT_NE(h, nullptr);
    fn(h);
    mbtree_close(h);
    host_file_ops()->close(fd);
}

std::string self_folder()
{
    char *exe = host_executable_path();
    std::string self = exe ? exe : "";
    std::free(exe);
    return self.substr(0, self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/"));
}
