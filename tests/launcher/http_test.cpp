// Percent-decoding and encoding of request paths: valid and invalid escapes, and no character that could break
// out of a header.
#include <gtest/gtest.h>

#include "http.hpp"

namespace zelvane {
namespace {

TEST(DecoderChemin, EchappementsValidesEtInvalides) {
    EXPECT_EQ(decoderChemin("/%65ditor/"), "/editor/");
    EXPECT_EQ(decoderChemin("/%C3%A9t%c3%a9"), "/été");
    EXPECT_EQ(decoderChemin("/a+b"), "/a+b");
    for (const char* invalide : {"/%", "/%2", "/%zz", "/%2g"})
        EXPECT_EQ(decoderChemin(invalide), std::nullopt) << invalide;
}

TEST(EncoderChemin, AucunCaractereNeSortDeLEnTete) {
    EXPECT_EQ(encoderChemin("/editor/editor.js"), "/editor/editor.js");
    EXPECT_EQ(encoderChemin("/a b?c#d%e"), "/a%20b%3Fc%23d%25e");
    EXPECT_EQ(encoderChemin("/x\r\nSet-Cookie: a"), "/x%0D%0ASet-Cookie:%20a");
    EXPECT_EQ(encoderChemin("/été"), "/%C3%A9t%C3%A9");
    EXPECT_EQ(decoderChemin(encoderChemin("/a b/\x01\xff")), "/a b/\x01\xff");
}

}  // namespace
}  // namespace zelvane
