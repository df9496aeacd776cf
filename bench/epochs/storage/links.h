#pragma once

#include <string>

// The links on the way to a file the program writes or reads as its own.
// A link in a sticky folder (/tmp) that neither this user nor the folder's
// owner owns is another user's, made where anyone may make one: the
// kernel's protected_symlinks rule says it is not to be followed, and a
// link read here would escape that rule, so it is never followed here
// either.

// Whether resolving path, component by component as the kernel does,
// meets a link another user planted: in the folders it names, in its last
// name, or on the way a link's target takes. Where the walk cannot go on
// (a name not there yet, a loop), it meets none, and what is done next
// with the path finds out why.
bool planted_on_the_way(const std::string& path);

// What a planted link makes of an open or a walk: planted_link, in place
// of an errno, and its words.
constexpr int planted_link = -1;
constexpr const char* planted_link_words =
    "a link another user made in a sticky folder is not followed";

// The file a chain of links leads to, into target: path itself where it is
// no link. 0, or planted_link, or the errno of what failed (ELOOP past as
// many links as Linux follows).
int final_name(const std::string& path, std::string& target);
