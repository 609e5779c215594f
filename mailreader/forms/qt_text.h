// UTF-8 text of the mail reader as Qt text.
#pragma once

#include <QString>
#include <string_view>

namespace rec::mail {

inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace rec::mail
