#include "tools/inspect/member_check.h"

#include <cstdint>
#include <limits>

#include "tools/inspect/json_line.h"

namespace tovik::inspect {

bool isInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return value.is_number_integer();
}

bool isInt32(const nlohmann::json& value) {
    if (!isInteger(value)) return false;
    const auto number = value.get<std::int64_t>();
    return number >= std::numeric_limits<std::int32_t>::min() &&
           number <= std::numeric_limits<std::int32_t>::max();
}

namespace {

bool hasKind(const nlohmann::json& value, ValueKind kind) {
    switch (kind) {
        case ValueKind::string:
            return value.is_string();
        case ValueKind::nullableString:
            return value.is_string() || value.is_null();
        case ValueKind::integer:
            return isInteger(value);
        case ValueKind::int32:
            return isInt32(value);
        case ValueKind::number:
            return value.is_number();
        case ValueKind::boolean:
            return value.is_boolean();
        case ValueKind::nullableBoolean:
            return value.is_boolean() || value.is_null();
        case ValueKind::stringArray:
            if (!value.is_array()) return false;
            for (const auto& element : value) {
                if (!element.is_string()) return false;
            }
            return true;
        case ValueKind::array:
            return value.is_array();
        case ValueKind::object:
            return value.is_object();
    }
    return false;
}

}  // namespace

std::string describe(ValueKind kind) {
    switch (kind) {
        case ValueKind::string:
            return "a string";
        case ValueKind::nullableString:
            return "a string or null";
        case ValueKind::integer:
            return "an integer";
        case ValueKind::int32:
            return "a 32-bit integer";
        case ValueKind::number:
            return "a number";
        case ValueKind::boolean:
            return "true or false";
        case ValueKind::nullableBoolean:
            return "true, false or null";
        case ValueKind::stringArray:
            return "an array of strings";
        case ValueKind::array:
            return "an array";
        case ValueKind::object:
            return "an object";
    }
    return "?";
}

MemberCheck& MemberCheck::require(const std::string& key, ValueKind kind) {
    check(key, kind, true);
    return *this;
}

MemberCheck& MemberCheck::optional(const std::string& key, ValueKind kind) {
    check(key, kind, false);
    return *this;
}

void MemberCheck::check(const std::string& key, ValueKind kind, bool required) {
    known_.insert(key);
    if (problem_) return;
    const auto found = object_.find(key);
    if (found == object_.end()) {
        if (required) problem_ = "missing member \"" + key + "\"";
        return;
    }
    if (!hasKind(*found, kind)) problem_ = "member \"" + key + "\" is not " + describe(kind);
}

std::optional<std::string> MemberCheck::problem() const {
    if (problem_) return problem_;
    for (const auto& [key, value] : object_.items()) {
        if (!known_.contains(key)) return "unexpected member \"" + printable(key) + "\"";
    }
    return std::nullopt;
}

}  // namespace tovik::inspect
