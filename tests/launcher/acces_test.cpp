// The Host allowlist: which names of the launcher a request may be addressed to.
#include <gtest/gtest.h>

#include "acces.hpp"

namespace zelvane {
namespace {

// Host must match as a whole, port included and letter case aside: a bare "localhost", another
// port or a longer name starting with the right text is refused. A request that HTTP/1.1 itself
// rules out, with no Host or with two, is "invalide" rather than "refuse", even when one of the
// two is right.
TEST(VerifierHote, SeulsLesNomsDuLanceurSontServis) {
    struct Cas {
        std::string cible;
        unsigned version;
        std::vector<std::string> hotes;
        VerdictHote attendu;
    };
    const auto A = VerdictHote::accepte;
    const auto R = VerdictHote::refuse;
    const auto I = VerdictHote::invalide;
    const std::vector<Cas> cas = {
        {"/ping", 11, {"127.0.0.1:47811"}, A},
        {"/ping", 11, {"localhost:47811"}, A},
        {"/ping", 11, {"LocalHost:47811"}, A},
        {"/ping", 11, {"evil.example:47811"}, R},
        {"/ping", 11, {"127.0.0.1"}, R},
        {"/ping", 11, {"localhost"}, R},
        {"/ping", 11, {"127.0.0.1:8080"}, R},
        {"/ping", 11, {"127.0.0.1:47811.evil.example"}, R},
        {"/ping", 11, {"[::1]:47811"}, R},
        {"/ping", 11, {""}, R},
        {"/ping", 11, {}, I},
        {"/ping", 11, {"127.0.0.1:47811", "evil.example"}, I},
        // HTTP/1.0 may leave Host out; a browser never does.
        {"/ping", 10, {}, A},
        {"/ping", 10, {"evil.example"}, R},
        // An absolute-form target names the host that counts.
        {"http://127.0.0.1:47811/ping", 11, {"127.0.0.1:47811"}, A},
        {"http://evil.example:47811/ping", 11, {"127.0.0.1:47811"}, R},
        {"HTTP://evil.example:47811?x", 11, {"127.0.0.1:47811"}, R},
        {"http://localhost:47811", 11, {"localhost:47811"}, A},
    };
    for (const Cas& c : cas) {
        // The count tells a missing Host from an empty one, which would otherwise print alike; the
        // emptiness test keeps hotes[0] from being read when there is none.
        SCOPED_TRACE(c.cible + " " + std::to_string(c.hotes.size()) + (c.hotes.empty() ? "" : " " + c.hotes[0]));
        http::request_header<> tete;
        tete.method(http::verb::get);
        tete.target(c.cible);
        tete.version(c.version);
        // insert adds a field beside those of the same name, where set would replace them and
        // leave the two-Host row with a single Host.
        for (const std::string& hote : c.hotes) tete.insert(http::field::host, hote);
        EXPECT_EQ(verifierHote(tete), c.attendu);
    }
}

}  // namespace
}  // namespace zelvane
