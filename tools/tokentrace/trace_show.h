// What a trace line shows of each operation the library uses: Show<slot> is made from the
// call's arguments before the call; Inputs writes what went in, Outputs what came back, with
// the bytes of certificates and public keys in hex when withBytes. Every pointer may be null
// and every count may be false: a line shows only what lies within the buffers given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/bytes.h"
#include "token/records.h"
#include "tools/tokentrace/trace_line.h"

namespace pellox::trace {

// How many identifiers of a listing a line shows.
inline constexpr std::uint32_t kIdsShown = 64;
// How many bytes of an application name a line shows.
inline constexpr std::size_t kNameShown = 256;

// Identifiers handed out in an array: those within both the room given and the count told.
inline void Ids(TraceLine& line, const char* name, const std::uint32_t* ids, std::uint32_t room,
                const std::uint32_t* told, bool hex) {
    if (ids == nullptr || told == nullptr) {
        return;
    }
    const std::uint32_t n = *told < room ? *told : room;
    line.Text(" ");
    line.Text(name);
    line.Text("=[");
    for (std::uint32_t i = 0; i < n && i < kIdsShown; ++i) {
        std::array<char, 24> id{};
        FormatText(id.data(), id.size(), hex ? "%s0x%X" : "%s%u", i == 0 ? "" : ",", ids[i]);
        line.Text(id.data());
    }
    line.Text(n > kIdsShown ? ",...]" : "]");
}

// What a line shows of one operation. Show<slot> is made from the call's arguments before the
// call; Inputs writes what went in, Outputs what came back.
template <TokenSlot slot>
struct Show;

template <>
struct Show<SLOT_LIB_INITIALIZE> {
    void Inputs(TraceLine&) const {}
    void Outputs(TraceLine&, std::uint32_t, bool) const {}
};

// The two listings: the identifiers handed out, within the room given.
template <bool hex>
struct Listing {
    const char* owner;
    std::uint32_t id;
    const char* array;
    const char* outName;
    const std::uint32_t* ids;
    const std::uint32_t* count;
    std::uint32_t room;
    void Inputs(TraceLine& line) const {
        line.Field(owner, id);
        line.Pointer(array, ids);
        line.Count("count", count);
    }
    void Outputs(TraceLine& line, std::uint32_t result, bool) const {
        line.Count("count", count);
        if (result == 0) {
            Ids(line, outName, ids, room, count, hex);
        }
    }
};

template <>
struct Show<SLOT_SLOT_ENUMERATE> : Listing<false> {
    Show(std::uint32_t flags, std::uint32_t* slots, std::uint32_t* n)
        : Listing{"flags", flags, "slots", "slotIds", slots, n, n != nullptr ? *n : 0} {}
};

template <>
struct Show<SLOT_CONTAINER_ENUMERATE> : Listing<true> {
    Show(std::uint32_t slot, std::uint32_t* containers, std::uint32_t* n)
        : Listing{"slot",     slot, "containers",         "containerIds",
                  containers, n,    n != nullptr ? *n : 0} {}
};

template <>
struct Show<SLOT_TOKEN_INITIALIZE> {
    std::uint32_t slot;
    const TokenInitParams* params;
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        line.Pointer("params", params);
    }
    void Outputs(TraceLine&, std::uint32_t, bool) const {}
};

template <>
struct Show<SLOT_TOKEN_GET_INFO> {
    std::uint32_t slot;
    const TokenInfo* info;
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        line.Pointer("info", info);
    }
    void Outputs(TraceLine& line, std::uint32_t result, bool) const {
        if (result == 0 && info != nullptr) {
            const std::string_view serial = TokenSerial(*info);
            line.Quoted("serial", serial);
            line.Field("serialLen", static_cast<std::uint32_t>(serial.size()));
        }
    }
};

template <>
struct Show<SLOT_CERTIFICATE_READ> {
    std::uint32_t container;
    std::uint32_t keyType;
    const std::uint8_t* buffer;
    const std::uint32_t* length;
    std::uint32_t room;
    Show(std::uint32_t c, std::uint32_t k, const std::uint8_t* b, const std::uint32_t* l)
        : container(c), keyType(k), buffer(b), length(l), room(l != nullptr ? *l : 0) {}
    void Inputs(TraceLine& line) const {
        line.HexField("container", container);
        line.Field("keyType", keyType);
        line.Pointer("buffer", buffer);
        line.Count("length", length);
    }
    void Outputs(TraceLine& line, std::uint32_t result, bool withBytes) const {
        line.Count("length", length);
        if (result == 0 && buffer != nullptr && length != nullptr) {
            // Only the bytes of the buffer, whatever length the library told.
            line.Bytes("certificate", buffer, *length < room ? *length : room, withBytes);
        }
    }
};

template <>
struct Show<SLOT_CONTAINER_GET_INFO> {
    std::uint32_t container;
    const ContainerInfo* info;
    void Inputs(TraceLine& line) const {
        line.HexField("container", container);
        line.Pointer("info", info);
    }
    void Outputs(TraceLine& line, std::uint32_t result, bool) const {
        if (result == 0 && info != nullptr) {
            line.HexField("keyState1", info->u4KeyState1);
            line.HexField("keyState2", info->u4KeyState2);
        }
    }
};

// The PINs and their lengths are not even kept: only the slot and the PIN type.
template <>
struct Show<SLOT_PIN_CHANGE> {
    std::uint32_t slot;
    std::uint32_t pinType;
    Show(std::uint32_t s, std::uint32_t t, const char*, std::uint32_t, const char*, std::uint32_t)
        : slot(s), pinType(t) {}
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        line.Field("pinType", pinType);
        line.Text(" oldPin=<PIN withheld> newPin=<PIN withheld>");
    }
    void Outputs(TraceLine&, std::uint32_t, bool) const {}
};

template <>
struct Show<SLOT_PIN_GET_INFO> {
    std::uint32_t slotOrHandle;
    std::uint32_t pinType;
    const std::uint32_t* maxTries;
    const std::uint32_t* triesLeft;
    const std::uint32_t* pinFlag;
    void Inputs(TraceLine& line) const {
        line.HexField("slotOrHandle", slotOrHandle);
        line.Field("pinType", pinType);
    }
    void Outputs(TraceLine& line, std::uint32_t result, bool) const {
        if (result == 0) {
            line.Count("maxTries", maxTries);
            line.Count("triesLeft", triesLeft);
            line.Count("pinFlag", pinFlag);
        }
    }
};

template <>
struct Show<SLOT_APPLICATION_OPEN> {
    std::uint32_t slot;
    const char* name;
    const std::uint32_t* handle;
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        if (name == nullptr) {
            line.Text(" name=null");
            return;
        }
        const void* end = std::memchr(name, 0, kNameShown);
        line.Quoted("name", std::string_view(name, end != nullptr
                                                       ? static_cast<std::size_t>(
                                                             static_cast<const char*>(end) - name)
                                                       : kNameShown));
    }
    void Outputs(TraceLine& line, std::uint32_t result, bool) const {
        if (result == 0 && handle != nullptr) {
            line.HexField("handle", *handle);
        }
    }
};

template <>
struct Show<SLOT_APPLICATION_CLOSE> {
    std::uint32_t handle;
    void Inputs(TraceLine& line) const { line.HexField("handle", handle); }
    void Outputs(TraceLine&, std::uint32_t, bool) const {}
};

template <>
struct Show<SLOT_PUBLIC_KEY_EXPORT> {
    std::uint32_t container;
    std::uint32_t keyType;
    const PublicKeyBlob* blob;
    void Inputs(TraceLine& line) const {
        line.HexField("container", container);
        line.Field("keyType", keyType);
        line.Pointer("blob", blob);
    }
    void Outputs(TraceLine& line, std::uint32_t result, bool withBytes) const {
        if (result == 0 && blob != nullptr) {
            line.HexField("algorithm", blob->u4Algorithm);
            line.Field("keyLength", blob->u4KeyLength);
            // The whole record: what its layout holds depends on the algorithm.
            line.Bytes("record", reinterpret_cast<const std::uint8_t*>(blob), sizeof(PublicKeyBlob),
                       withBytes);
        }
    }
};

}  // namespace pellox::trace
