#pragma once
// Update lists ("updates.xml") as an update server answers them: the lists
// the update checker's tests serve, which are also the seeds of the
// update_list fuzz target (fuzz_make_corpus writes each as a file).

namespace updatelistseeds {

struct Sample {
    const char* name;
    const char* text;
};

// Two updates, the newer one with a SHA-256, short and long versions.
inline constexpr const char* kTwoUpdates = R"(<?xml version="1.0" encoding="UTF-8"?>
<updates>
  <update version="1.2" name="Velmarok 1.2" date="2026-10-01" url="http://127.0.0.1:1/files/setup-1.2.bin" size="1024"/>
  <update version="1.2.3.4.5" name="Velmarok 1.2.3.4" date="2026-11-01" url="https://127.0.0.1:1/files/setup-1.2.3.4.bin" size="2048.5"
          sha256="9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"/>
</updates>
)";

// The list below another element, updates nested deeper, missing attributes,
// a second "updates" element that is not read.
inline constexpr const char* kNestedList = R"(<answer><status code="0"/>
<updates><group><update version="9.0.0.1" url="http://user:secret@127.0.0.1:1/a/b/setup%20new.bin"/></group>
<update version="x.7" name="no number" size="abc"/><update/></updates>
<updates><update version="99.0.0.0" url="http://127.0.0.1:1/never.bin"/></updates></answer>
)";

// Names that must not leave the updates folder.
inline constexpr const char* kHostileNames = R"(<updates>
<update version="3.0.0.1" url="http://127.0.0.1:1/files/..%2F..%2Fevil"/>
<update version="3.0.0.2" url="http://127.0.0.1:1/files/..%5Cevil"/>
<update version="3.0.0.3" url="http://127.0.0.1:1/files/.."/>
<update version="3.0.0.4" url="http://127.0.0.1:1/files/"/>
<update version="3.0.0.5" url="file:///etc/passwd"/>
<update version="3.0.0.6" url="http://127.0.0.1:1/files/updates.xml"/>
</updates>
)";

// Not well-formed: the element is not closed.
inline constexpr const char* kMalformed = "<updates><update version=\"2.0\" url=\"http://127.0.0.1:1/x.bin\"></updates>";

// Entity declarations are refused.
inline constexpr const char* kWithEntities = R"(<?xml version="1.0"?>
<!DOCTYPE updates [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>
<updates><update version="1.0" name="&b;"/></updates>
)";

inline constexpr Sample kSamples[] = {
    { "two-updates.xml", kTwoUpdates },
    { "nested.xml", kNestedList },
    { "hostile-names.xml", kHostileNames },
    { "malformed.xml", kMalformed },
    { "entities.xml", kWithEntities },
    { "empty-list.xml", "<updates/>" },
    { "other-document.xml", "<html><body>not found</body></html>" },
};

} // namespace updatelistseeds
