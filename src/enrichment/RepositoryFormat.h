#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace berthline {

// What a repository's config says about how its files are laid out, as far
// as reading HEAD and refs goes.
struct RepositoryFormat {
    // Hex digits of an object name: 40 (SHA-1) or 64 (SHA-256).
    std::size_t hashHexLength = 40;
};

// The format of a repository whose `config` holds `configText`, when that is
// one whose HEAD and refs are plain files git 2.39 reads the usual way:
// format version 0 or 1, and no extension beyond the ones that leave refs
// alone. Nothing for anything else (another ref storage such as reftable, an
// unknown extension, a newer version, syntax this reader does not follow),
// so that the caller asks git instead.
std::optional<RepositoryFormat> parseRepositoryFormat(std::string_view configText);

} // namespace berthline
