// The report's certificate part as text, from the gathered records.
#include <string>

#include "tools/commands.h"
#include "tools/hex_text.h"
#include "tools/outside_text.h"
#include "tools/report_certs.h"

namespace keyassist::certs {

// The KeyStatus flags in words.
const char* PinStateWords(std::uint32_t flag) {
    // 1 is the good answer and 0 the bad one, the reverse of the PIN flag on the key. kUnwritten,
    // like any other value, falls to the default.
    switch (flag) {
        case 1:
            return "normal";
        case 0:
            return "flagged by the key (its PIN flag is 1)";
        default:
            return "not reported";
    }
}

const char* PinTriesWords(std::uint32_t flag) {
    switch (flag) {
        case 1:
            return "tries left";
        case 0:
            return "no tries left: the PIN is locked";
        default:
            return "not reported";
    }
}

const char* CertsMatchWords(std::uint32_t flag) {
    switch (flag) {
        case 1:
            return "the certificates belong to their key pairs";
        case 0:
            // 0 has several causes, so the words do not claim a mismatch; the "key pair" line of
            // each certificate tells which one failed.
            return "not confirmed: a certificate does not belong to its key pair, a key pair is "
                   "not ready, or the check failed";
        default:
            return "not reported";
    }
}

// The warning line of a certificate, or empty.
std::string ExpiryWarning(const CertEntry& entry) {
    // A count of 0 days is worded "less than a day" below; 5 gives "5 day(s)".
    const auto days = std::to_string(entry.expiry.days);
    const auto& v = entry.details.validity;
    switch (entry.expiry.state) {
        case ExpiryState::Expired:
            return "expired " +
                   (entry.expiry.days == 0 ? std::string("less than a day") : days + " day(s)") +
                   " ago, on " + v.notAfter.Text();
        case ExpiryState::ExpiresSoon:
            return "expires within " + std::to_string(kExpiryWarningDays) + " days: in " +
                   (entry.expiry.days == 0 ? std::string("less than a day") : days + " day(s)") +
                   ", on " + v.notAfter.Text();
        case ExpiryState::NotYetValid:
            return "not valid yet: from " + v.notBefore.Text();
        // Leaves the switch for the empty string, which callers take as nothing to say.
        case ExpiryState::Valid:
            break;
    }
    return {};
}

namespace {

// An unreadable name, a name without a common name and a common name each read differently. Only
// the last is in quotes, so a certificate whose common name is itself "(none)" cannot be mistaken
// for one that has none.
std::string NameText(const ReadOutcome& read, const CommonName& name) {
    if (!read.Ok()) {
        return "cannot be read: " + read.what + ": " + ResultLine(read.result);
    }
    if (!name.present) {
        return "(none: the name holds no common name)";
    }
    // The name comes from the certificate, so it is escaped before it reaches the terminal: a
    // newline in it shows as \x0A and cannot start a forged line.
    return "\"" + ShowOutside(name.text) + "\" (" + name.stringType + ")";
}

void PrintCert(std::ostream& out, const CertEntry& e) {
    // Tested before the general read failure, because an absent certificate is also a read that is
    // not OK and would be printed as an error.
    if (Absent(e)) {
        out << "    key type " << e.keyType << ": no certificate\n";
        return;
    }
    out << "    key type " << e.keyType << " certificate:\n";
    if (e.read != pellox::OK) {
        out << "      cannot be read from the key: " << ResultLine(e.read) << '\n';
        return;
    }
    const CertDetails& d = e.details;
    // Nothing below can be shown without a decoded certificate. After this point each field
    // reports its own failure and the rest still print.
    if (!d.parse.Ok()) {
        out << "      cannot be decoded: " << ResultLine(d.parse.result) << '\n';
        return;
    }
    out << "      serial:     "
        << (d.serial.Ok() ? d.serialHex : "cannot be read: " + ResultLine(d.serial.result)) << '\n';
    out << "      subject CN: " << NameText(d.subjectRead, d.subject) << '\n';
    out << "      issuer CN:  " << NameText(d.issuerRead, d.issuer) << '\n';
    if (d.validityRead.Ok()) {
        out << "      not before: " << d.validity.notBefore.Text() << " ("
            << d.validity.notBefore.Form() << ")\n";
        out << "      not after:  " << d.validity.notAfter.Text() << " ("
            << d.validity.notAfter.Form() << ")\n";
    } else {
        out << "      validity:   cannot be read: " << d.validityRead.what << ": "
            << ResultLine(d.validityRead.result) << '\n';
    }
    out << "      key:        " << d.key.algorithm << ", " << d.key.bits << " bits\n";
    out << "      key pair:   ";
    // The result of the comparison comes first, since e.matches means something only when the
    // comparison ran.
    if (e.match != pellox::OK) {
        out << "not compared: " << ResultLine(e.match) << '\n';
    } else if (e.matches != 0) {
        out << "matches the certificate\n";
    } else {
        out << "does NOT match the certificate\n";
    }
    // A certificate that is not valid yet is a note; one that has expired or soon will is a
    // WARNING.
    if (const std::string warning = ExpiryWarning(e); !warning.empty()) {
        out << "      "
            << (e.expiry.state == ExpiryState::NotYetValid ? "note:       " : "WARNING:    ")
            << warning << '\n';
    }
}
}  // namespace

// For each key the answers of the exports come first, then a note if those answers concern another
// key, then what was read from the key's own slot. An empty record prints nothing.
void PrintCertsText(std::ostream& out, const CertsRecord& record) {
    for (const KeyEntry& key : record.keys) {
        out << "Certificates of key " << ShowOutside(key.serial) << " (slot " << key.slot << ")\n";
        out << "  GetKeyCertSN: " << ResultLine(key.certSn) << '\n';
        // The serials stay on one line with their bars, where the JSON splits them. After a
        // failure the line is left out, so that empty text is not shown as "(no certificate)".
        if (key.certSn == 0) {
            out << "    serials: "
                << (key.certSnText.empty() ? "(no certificate)" : ShowOutside(key.certSnText))
                << '\n';
        }
        out << "  GetKeyStatusInfo: " << ResultLine(key.status) << '\n';
        // The three lines print even when the export failed; fields it did not write then say "not
        // reported".
        out << "    PIN state:    " << PinStateWords(key.keyStatus.bPinState) << '\n';
        out << "    PIN tries:    " << PinTriesWords(key.keyStatus.bPinTriesLeft) << '\n';
        out << "    certificates: " << CertsMatchWords(key.keyStatus.bCertsMatch) << '\n';
        // With AB12 in slot 0 and AB1 in slot 1, a lookup of AB1 stops at slot 0. The section for
        // AB1 then says that the answers above are about slot 0, not slot 1.
        if (!ExportsAboutThisKey(key)) {
            out << "  note: the exports choose the first key listed whose serial begins with "
                   "this text; ";
            // A failed lookup is told first, because exportsFound has a meaning only when the
            // lookup succeeded.
            if (key.exportsLookup != pellox::OK) {
                out << "that lookup failed: " << ResultLine(key.exportsLookup) << '\n';
            } else if (!key.exportsFound) {
                out << "none does, so their answers above are not about this key\n";
            } else {
                out << "their answers above are about the key in slot " << key.exportsSlot
                    << ", not this one (slot " << key.slot << ")\n";
            }
        }
        if (key.listing != pellox::OK) {
            out << "  containers cannot be listed: " << ResultLine(key.listing) << '\n';
            // Goes on to the next key, so a failed listing is not followed by "no container".
            continue;
        }
        if (key.containers.empty()) {
            out << "  no container\n";
        }
        for (const ContainerEntry& c : key.containers) {
            out << "  container " << Hex32(c.id);
            if (c.states == pellox::OK) {
                // The states are in order of key type, 1 then 2, while the certificates below come
                // in the order ReadKey stored them, 2 then 1.
                out << ": key states " << c.keyStates.u4State1 << " (key type 1), "
                    << c.keyStates.u4State2 << " (key type 2)\n";
            } else {
                out << ": key states cannot be read: " << ResultLine(c.states) << '\n';
            }
            // Each container has an entry for both key types, so a missing certificate gets a line
            // of its own too.
            for (const CertEntry& e : c.certs) {
                PrintCert(out, e);
            }
        }
    }
}

}  // namespace keyassist::certs
