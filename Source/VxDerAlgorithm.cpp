// VxDer's algorithm identifiers: the lookup of an identifier in AlgorithmTable, the
// AlgorithmIdentifier reader, and the curve lengths of CurveTable.
#include <array>
#include <span>
#include <string_view>

#include "Source/VxDer.h"
#include "common/diag.h"

namespace pellox {

namespace {

constexpr const char* kModule = "VxDer";

using Bytes = std::span<const std::uint8_t>;

const CurveRecord* FindCurve(std::uint32_t u4Code) {
    for (const CurveRecord* curve : CurveTable) {
        if (curve != nullptr && curve->u4Code == u4Code) {
            return curve;
        }
    }
    return nullptr;
}

// The DER content of a row's identifier, made from its dotted text once.
struct RowEncoding {
    std::array<std::uint8_t, 16> bytes;
    std::size_t size;
};

RowEncoding EncodeRow(std::string_view text) {
    RowEncoding out{};
    std::array<std::uint32_t, 16> arcs{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < arcs.size(); ++count) {
        std::uint32_t arc = 0;
        while (i < text.size() && text[i] != '.') {
            arc = arc * 10 + static_cast<std::uint32_t>(text[i++] - '0');
        }
        arcs[count] = arc;
        ++i;  // the dot
    }
    const auto put = [&out](std::uint32_t arc) {
        std::array<std::uint8_t, 5> groups{};
        std::size_t n = 0;
        do {
            groups[n++] = static_cast<std::uint8_t>(arc & 0x7F);
            arc >>= 7;
        } while (arc != 0);
        while (n != 0) {
            --n;
            out.bytes[out.size++] = static_cast<std::uint8_t>(groups[n] | (n != 0 ? 0x80 : 0));
        }
    };
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < count; ++i) {
        put(arcs[i]);
    }
    return out;
}

// The rows' encodings, and for each content size the rows of that size in table order: an
// identifier can only equal a row of its own size, so the first of those that it equals is
// the first row in the table that it equals.
struct RowIndex {
    std::array<RowEncoding, ALGORITHM_TABLE_ROWS> rows;
    std::array<std::array<std::uint8_t, ALGORITHM_TABLE_ROWS>, sizeof(RowEncoding::bytes) + 1>
        bySize;
    std::array<std::uint8_t, sizeof(RowEncoding::bytes) + 1> countBySize;
};

// Whether a row of the content's size holds the content's bytes. Compared from the end, where
// identifiers under one arc differ.
bool SameFromTheEnd(const RowEncoding& row, Bytes content) {
    for (std::size_t j = content.size(); j-- > 0;) {
        if (row.bytes[j] != content[j]) {
            return false;
        }
    }
    return true;
}

const RowIndex& Rows() {
    static const RowIndex index = [] {
        RowIndex r{};
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            r.rows[i] = EncodeRow(AlgorithmTable[i].szOid);
            const std::size_t size = r.rows[i].size;
            r.bySize[size][r.countBySize[size]++] = static_cast<std::uint8_t>(i);
        }
        return r;
    }();
    return index;
}

}  // namespace

std::uint32_t CurveGetByteLength(std::uint32_t u4Code) {
    const CurveRecord* curve = FindCurve(u4Code);
    return curve != nullptr ? curve->u2ByteLength : 0;
}

std::uint32_t CurveGetFieldLength(std::uint32_t u4Code) {
    const CurveRecord* curve = FindCurve(u4Code);
    return curve != nullptr ? curve->u2FieldLength : 0;
}

Result DerLookupAlgorithm(const BerNode* pOid, std::uint32_t* pu4KeyCode,
                          std::uint32_t* pu4HashCode) {
    if (pu4KeyCode == nullptr || pu4HashCode == nullptr) {
        return ERR_INVALID_ARG;
    }
    if (pOid == nullptr || pOid->u2Tag != 0x06 || pOid->u4Length == 0 || pOid->pbValue == nullptr) {
        const Result u4Result = ERR_BAD_DATA;  // what the text conversion gives such a node
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    // An identifier encoded exactly as a row's has that row's text, so the bytes decide
    // without the text; any other encoding goes by its text.
    const Bytes content = DerContentOf(*pOid);
    if (content.size() <= RowEncoding{}.bytes.size()) {
        const RowIndex& index = Rows();
        const std::size_t size = content.size();
        for (std::size_t k = 0; k < index.countBySize[size]; ++k) {
            const std::size_t i = index.bySize[size][k];
            if (SameFromTheEnd(index.rows[i], content)) {
                *pu4KeyCode = AlgorithmTable[i].u4KeyCode;
                *pu4HashCode = AlgorithmTable[i].u4HashCode;
                return OK;
            }
        }
    }
    std::array<char, 64> text{};
    const Result u4Result = DerNodeOidToText(pOid, text.data(), text.size());
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    // Whole-text comparison: a prefix or an extension of a row's text matches nothing.
    const std::string_view oid(text.data());
    for (const AlgorithmRecord& row : AlgorithmTable) {
        if (oid == row.szOid) {
            *pu4KeyCode = row.u4KeyCode;
            *pu4HashCode = row.u4HashCode;
            return OK;
        }
    }
    return ERR_BAD_DATA;
}

Result DerReadAlgorithmIdentifier(const BerNode* pNode, std::uint32_t* pu4KeyCode,
                                  std::uint32_t* pu4HashCode) {
    if (pu4KeyCode == nullptr || pu4HashCode == nullptr) {
        return ERR_INVALID_ARG;
    }
    // AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
    if (pNode == nullptr || pNode->u2Tag != 0x30 || pNode->pFirstChild == nullptr) {
        return ERR_BAD_DATA;
    }
    std::uint32_t keyCode = ALG_NONE;
    std::uint32_t hashCode = HASH_NONE;
    Result u4Result = DerLookupAlgorithm(pNode->pFirstChild, &keyCode, &hashCode);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    *pu4KeyCode = keyCode;
    *pu4HashCode = hashCode;
    if (keyCode != ALG_EC) {
        return OK;
    }
    // For an EC key the parameters name the curve; without one the curve is unknown.
    const BerNode* parameters = pNode->pFirstChild->pNext;
    if (parameters == nullptr || parameters->u2Tag != 0x06) {
        *pu4KeyCode = ALG_NONE;
        return OK;
    }
    std::uint32_t curveHash = HASH_NONE;
    u4Result = DerLookupAlgorithm(parameters, &keyCode, &curveHash);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    *pu4KeyCode = keyCode;
    return OK;
}

}  // namespace pellox
