// Path functions: split a full file path into its folder, file name and
// extension.
//
// Paths are UTF-8 byte strings separated by '/'. Each function looks for the
// last occurrence of its character, searching from the end of the whole path,
// and never fails: when the character is absent the file name and the
// extension are the whole path and the directory is empty. Because '/' and '.'
// are single bytes that never occur inside a multi-byte UTF-8 character, a
// split never cuts a character in half.
//
// The extension is taken after the last '.' anywhere in the path, so a dot in a
// folder name counts when the file name has none: the extension of
// "/my.dir/file" is "dir/file". Callers that choose a file format by extension
// rely on that text matching none of the known ones.
#pragma once

#include <string>
#include <string_view>

namespace varnel::csv {

// The text after the last '/'; the whole path when there is none.
std::string fileNameOfPath(std::string_view path);

// The text up to and including the last '/'; empty when there is none.
std::string directoryOfPath(std::string_view path);

// The text after the last '.', without the dot; the whole path when there is none.
std::string extensionOfPath(std::string_view path);

}  // namespace varnel::csv
