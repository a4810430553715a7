#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace tovik::inspect {

// The JSON forms a member of a status or event line may be required to have.
enum class ValueKind {
    string,
    nullableString,
    integer,  // fits a signed 64-bit integer
    int32,    // fits a signed 32-bit integer
    number,
    boolean,
    nullableBoolean,
    stringArray,
    array,
    object,
};

// Checks the members of one JSON object against a closed list: each member is required
// or optional and has a kind; any other member is unexpected. Keeps the first problem.
class MemberCheck {
  public:
    explicit MemberCheck(const nlohmann::json& object) : object_(object) {}

    MemberCheck& require(const std::string& key, ValueKind kind);
    MemberCheck& optional(const std::string& key, ValueKind kind);

    // The first problem met, counting members that were neither required nor optional.
    std::optional<std::string> problem() const;

  private:
    void check(const std::string& key, ValueKind kind, bool required);

    const nlohmann::json& object_;
    std::set<std::string> known_;
    std::optional<std::string> problem_;
};

bool isInteger(const nlohmann::json& value);  // a JSON integer that fits a signed 64-bit one
bool isInt32(const nlohmann::json& value);
std::string describe(ValueKind kind);

}  // namespace tovik::inspect
