// SHA-256 of bytes and of files, for the data patch's checks.
#pragma once

#include "DataPatch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace install {

std::string HexOf(const uint8_t* bytes, size_t size);
Digest Sha256Of(const uint8_t* bytes, size_t size);

// A SHA-256 fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(const uint8_t* bytes, size_t size);
    Digest Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace install
