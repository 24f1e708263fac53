/*
 * Turns an errno value into a short French phrase through a single switch, with no state and no
 * system call. The phrases carry neither file name nor final full stop, so that a caller can set
 * them in a message of its own. A code without a phrase still gives a text, so the result is never
 * empty.
 */
#include "platform/system_reason.h"

#include <cerrno>
#include <cstring>

namespace platform {

// errno itself is not read here: the value must be saved before a later call, a close or an
// unlink, changes it.
std::string SystemReason(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "permission refusée";
        case ENOENT:
            return "ce fichier ou ce dossier n'existe pas";
        case ENOSPC:
            return "plus de place sur le disque";
        case EDQUOT:
            return "quota de disque dépassé";
        case EROFS:
            return "le disque est en lecture seule";
        case EIO:
            return "erreur d'entrée-sortie sur le disque";
        case EFBIG:
            return "fichier trop gros";
        case EISDIR:
            return "c'est un dossier";
        case ENAMETOOLONG:
            return "le nom est trop long";
        case ENOTDIR:
            return "une partie du chemin n'est pas un dossier";
        case ELOOP:
            return "trop de liens symboliques";
        case EMFILE:
        case ENFILE:
            return "trop de fichiers ouverts";
        case EBUSY:
            return "occupé par un autre programme";
        case EPIPE:
            return "le programme qui lisait le tube s'est arrêté";
        case EADDRINUSE:
            return "ce port est déjà pris par un autre programme";
        case EADDRNOTAVAIL:
            return "cette adresse n'est pas celle de cette machine";
        case EINVAL:
            return "argument refusé par le système";
        // Fail() in whole_file.cpp words EBADF and ENXIO itself, so changing either phrase here
        // leaves its messages as they are.
        case EBADF:
            return "ce descripteur n'est pas ouvert";
        case ENOMEM:
            return "mémoire insuffisante";
        case ENXIO:
        case ENODEV:
            return "ce périphérique n'est pas là";
        case EEXIST:
            return "un fichier de ce nom existe déjà";
        // 0 has no case either and would read "erreur du système n° 0".
        default:
            // The system's own words are English: its number, which a search finds.
            return "erreur du système n° " + std::to_string(err);
    }
}

}  // namespace platform
