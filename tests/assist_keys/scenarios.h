// Small simulator scenarios shared by the key listing tests.
#pragma once

#include <string>
#include <vector>

namespace pellox::test {

struct SimKey {
    unsigned slot;
    std::string serial;
};

// KeysScenario: a JSON scenario with the given keys, each with a PIN and no containers.
inline std::string KeysScenario(const std::vector<SimKey>& keys) {
    std::string json = R"({"keys": [)";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        json += (i ? "," : "");
        json += R"({"slot": )" + std::to_string(keys[i].slot) + R"(, "serial": ")" +
                keys[i].serial + R"(", "pin": "246810", "maxTries": 6, "triesLeft": 6})";
    }
    return json + "]}";
}

}  // namespace pellox::test
