// Reading and writing the world's JSON form inside the documents that carry it (save files and
// replay frames). Only .cpp files include this: it names the JSON reader's document type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json_writer.h"
#include "base/result.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/world/world.h"

namespace corv::world {

// Deepest nesting of arrays and objects a document may have. Worlds need a handful of levels;
// the cap keeps a hostile file from costing memory out of all proportion to its size.
inline constexpr int kMaxJSONDepth = 64;

// Parses one JSON document. Syntax errors, trailing data and nesting deeper than kMaxJSONDepth
// are errors; nothing is thrown.
base::Result<nlohmann::json> ParseJSON(std::string_view text);

// The world held by a JSON value: none for null. Members the world does not have are ignored,
// missing ones keep their zero values; a value of the wrong kind, a number out of its field's
// range or a world larger than kMaxWorldSide on a side is an error. So is a unit or building
// placed outside the world (beyond a margin of the largest unit's size; for flyers, of the
// widest spread of a group order) or with a size, sight or range larger than the unit and
// building tables give with every upgrade researched; the error names the member
// ("Units.65.Sight: ..."). Restore is not called.
base::Result<std::unique_ptr<World>> DecodeWorld(const nlohmann::json& j);

// One member of a JSON object, read into a field of the given kind. A missing member or null
// leaves the field as it is; a value of another kind is an error naming the member.
base::Result<void> ReadMember(const nlohmann::json& obj, std::string_view key, int& out);
base::Result<void> ReadMember(const nlohmann::json& obj, std::string_view key, uint32_t& out);
base::Result<void> ReadMember(const nlohmann::json& obj, std::string_view key, std::string& out);
// Null or missing leaves `out` absent.
base::Result<void> ReadMember(const nlohmann::json& obj, std::string_view key,
                              std::optional<resource::PlayerResources>& out);

// A player's resources as an object with Energy, Biomass, CurrentSupply and MaxSupply.
void WriteResourcesJSON(base::JsonWriter& w, const resource::PlayerResources& r);

}  // namespace corv::world
