#pragma once
// The readers of request bodies that the HTTP parser fills as bytes arrive: in memory, growing
// with what actually came, or straight to a file (a board of up to 200 MiB, which the launcher
// never holds).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/optional/optional.hpp>

#include "fichiers.hpp"
#include "http.hpp"

namespace zelvane {

// What the HTTP library asks of a body's reader beyond taking the bytes (put): nothing to do
// before or after them.
template <class Valeur>
class LecteurCorps {
public:
    template <bool estRequete, class Champs>
    LecteurCorps(http::header<estRequete, Champs>&, Valeur& corps) : corps_(corps) {}
    void init(const boost::optional<std::uint64_t>&, boost::system::error_code& erreur) { erreur = {}; }
    void finish(boost::system::error_code& erreur) { erreur = {}; }

protected:
    Valeur& corps_;
};

// A request body that grows with the bytes that arrive: the library's string body reserves
// the whole declared Content-Length up front, so a few heads could take gigabytes.
struct CorpsCroissant {
    using value_type = std::string;

    class reader : public LecteurCorps<value_type> {
    public:
        using LecteurCorps::LecteurCorps;
        template <class Tampons>
        std::size_t put(const Tampons& tampons, boost::system::error_code& erreur) {
            const std::size_t taille = boost::asio::buffer_size(tampons);
            const std::size_t avant = corps_.size();
            corps_.resize(avant + taille);
            erreur = {};
            return boost::asio::buffer_copy(boost::asio::buffer(corps_.data() + avant, taille), tampons);
        }
    };
};

// A request body written to a file as it arrives. The caller opens the file (ouvrir) before the
// body; when a write fails, the rest of the body is still taken, so that the handler can answer
// with the reason.
struct CorpsFichier {
    struct value_type {
        std::filesystem::path chemin;
        Fichier flux;        // null before ouvrir and after a failure
        std::string erreur;  // the first failure, "<file> : <system text>"

        // Creates `dossier` if needed and a new file of its own in it.
        void ouvrir(const std::filesystem::path& dossier);
        // Flushes and closes the file; a failure lands in `erreur`.
        void fermer();
        // Keeps the first failure's reason, from errno, and writes no more.
        void echec();
    };

    class reader : public LecteurCorps<value_type> {
    public:
        using LecteurCorps::LecteurCorps;
        template <class Tampons>
        std::size_t put(const Tampons& tampons, boost::system::error_code& erreur) {
            erreur = {};
            errno = 0;
            for (auto it = boost::asio::buffer_sequence_begin(tampons); it != boost::asio::buffer_sequence_end(tampons);
                 ++it) {
                const boost::asio::const_buffer tampon = *it;
                if (corps_.flux && std::fwrite(tampon.data(), 1, tampon.size(), corps_.flux.get()) != tampon.size())
                    corps_.echec();
            }
            return boost::asio::buffer_size(tampons);
        }
    };
};

}  // namespace zelvane
