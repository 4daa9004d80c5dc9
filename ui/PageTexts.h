// The fixed texts of the introduction and about pages and the slogan.
#pragma once

#include <string>

namespace varnel::ui {

// Introduction and version history, lines separated by CR LF.
const std::string& introductionText();
// The about page's text, lines separated by CR LF.
const std::string& aboutText();

inline constexpr const char* kSlogan = "数据对比，轻松一点";

}  // namespace varnel::ui
