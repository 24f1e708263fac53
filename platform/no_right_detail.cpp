#include "platform/no_right_detail.h"

#include <cstdio>

namespace platform {

namespace {

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

// "propriétaire root, groupe dialout, droits 0660"
std::string Who(const DeviceRights& r) {
    return "propriétaire " + r.Owner + ", groupe " + r.Group + ", droits " + Octal(r.Mode);
}

}  // namespace

std::string NoRightDetail(const DeviceRights& r) {
    constexpr unsigned kGroupReadWrite = 0060;
    constexpr unsigned kOthersReadWrite = 0006;
    if ((r.Mode & kOthersReadWrite) == kOthersReadWrite) {
        // The modes let everybody in: something else refuses (an access list, a security module).
        return "accès refusé par le système, bien que les droits du port le permettent à tous (" + Who(r) + ")";
    }
    const bool groupMay = (r.Mode & kGroupReadWrite) == kGroupReadWrite && !r.RootGroup;
    if (groupMay && !r.Listed) {
        return "accès refusé : ce port est au groupe " + r.Group + ", dont il faut être membre (sudo usermod -aG " +
               r.Group + " $USER, puis se reconnecter)";
    }
    if (groupMay && !r.InSession) {
        // Joined since logging in: the session still runs with the old list of groups.
        return "accès refusé : ce port est au groupe " + r.Group +
               ", dont vous êtes membre depuis votre dernière connexion ; il faut se reconnecter (ou lancer "
               "le programme par newgrp " + r.Group + ")";
    }
    if (groupMay) {
        // The modes let us in: something else refuses.
        return "accès refusé par le système, bien que le groupe " + r.Group + " y ait accès (" + Who(r) + ")";
    }
    return "accès refusé : aucun groupe qu'on puisse rejoindre n'a le droit de lire et d'écrire sur ce port (" +
           Who(r) +
           "), rejoindre un groupe n'y changerait rien. Il faut une règle udev qui le donne à un groupe dont vous "
           "êtes membre (GROUP=\"ce groupe\", MODE=\"0660\", dans /etc/udev/rules.d/), ou lancer le "
           "programme avec les droits nécessaires";
}

}  // namespace platform
