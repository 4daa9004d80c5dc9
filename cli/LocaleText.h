// The terminal's encoding: arguments arrive and messages leave in the
// character set of the user's locale (LANG / LC_ALL / LC_CTYPE), GBK on a
// GBK terminal; inside the program everything is UTF-8.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace varnel::cli {

// The locale's character set when it is one other than UTF-8 ("GBK",
// "GB18030"), or "" when text passes unchanged (UTF-8, or the C locale,
// whose bytes are taken as they are). Reads the environment's locale.
std::string terminalCharset();

// `text` converted from `charset` to UTF-8 (bytes that do not convert are
// kept as they are).
std::string toUtf8(const std::string& text, const std::string& charset);

// A stream buffer that converts the UTF-8 written to it into `charset` and
// passes the result to `target`; a character `charset` cannot hold becomes
// '?'. Converts at every flush and whenever its buffer fills, never cutting
// a character in two.
class CharsetBuffer : public std::streambuf {
  public:
    CharsetBuffer(std::streambuf* target, const std::string& charset);
    ~CharsetBuffer() override;
    CharsetBuffer(const CharsetBuffer&) = delete;
    CharsetBuffer& operator=(const CharsetBuffer&) = delete;

  protected:
    int overflow(int c) override;
    int sync() override;

  private:
    bool convert(bool all);

    std::streambuf* target_;
    void* converter_;  // iconv_t
    char buffer_[4096];
    bool failed_ = false;
};

}  // namespace varnel::cli
