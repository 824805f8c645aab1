#pragma once
// Conversions between the engine's UTF-8 texts and paths and the toolkit's strings.

#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

#include "brimvane/text.hpp"

namespace brimvane {

inline QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string to_utf8(const QString& text) {
    return text.toStdString();
}

inline QString path_text(const std::filesystem::path& path) {
    return to_qstring(path.string());
}

// Text from outside (names, paths, messages that quote them) as the window shows it: on one line,
// with control characters and bytes that are not UTF-8 as visible escapes (see printable).
inline QString shown_text(std::string_view text) {
    return to_qstring(printable(text));
}

inline QString shown_text(const char* text) {
    return shown_text(std::string_view(text));
}

inline QString shown_text(const QString& text) {
    return shown_text(to_utf8(text));
}

inline std::filesystem::path path_from(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

}  // namespace brimvane
