#pragma once
// Conversions between the engine's UTF-8 texts and paths and the toolkit's strings.

#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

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

inline std::filesystem::path path_from(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

}  // namespace brimvane
