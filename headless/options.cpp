/*
 * Holds the table of command-line options and derives from it both the parsing of arguments and
 * the French help text. Parse matches each argument against kOptions, checks its value by the
 * entry's kind and appends name and value to a TCommandLine, which keeps them in the order given
 * and answers lookups by name. Values stay text; PositiveSeconds and Volts turn them into numbers
 * when asked. Usage prints under each section the options that name it, so the section enum, the
 * section array and the table must agree. Which options may go together is not decided here.
 */
#include "headless/options.h"

#include <cctype>
#include <cmath>
#include <string>

#include <locale.h>

#include "headless/calibre_names.h"

namespace headless {

namespace {

// The usage's forms of the command line, then its sections in order: a title (or none), the
// options of the table that name the section, and a text after them.
constexpr const char* kSynopsis[] = {
    "tarnvale [--port PORT] [--open] [--time CALIBRE] [--volts CALIBRE] [--scpi [ADRESSE:]PORT]",
    "tarnvale --port PORT --capture FICHIER.csv [--time CALIBRE] [--volts CALIBRE]\n"
    "         [--trigger NIVEAU | --trigger-mode normal|unique [--trigger-level NIVEAU]]\n"
    "         [--timeout SECONDES]",
    "tarnvale --port PORT --record FICHIER.csv [--time CALIBRE] [--volts CALIBRE]\n"
    "         [--duration SECONDES] [--trigger-mode normal [--trigger-level NIVEAU]]\n"
    "         [--record-measures FICHIER.csv [--every SECONDES]]",
    "tarnvale --port PORT --record-measures FICHIER.csv [--every SECONDES]\n"
    "         [--time CALIBRE] [--volts CALIBRE] [--duration SECONDES]",
    "tarnvale --port PORT --serve [ADRESSE:]PORT [--time CALIBRE] [--volts CALIBRE]\n"
    "         [--record FICHIER.csv] [--record-measures FICHIER.csv [--every SECONDES]]",
    "tarnvale --convert ENTRÉE SORTIE",
    "tarnvale --decode DÉCODEUR --annotate ENTRÉE SORTIE\n"
    "         [--threshold NIVEAU [--hysteresis NIVEAU]]",
    "tarnvale --help | --version",
};

// The values from kWindow on are indexes into kSections: adding or moving a section means changing
// both in the same way. kNotListed is -1, which the loop in Usage never reaches, so --help, -h and
// --version are parsed but not described.
enum Section { kNotListed = -1, kWindow, kCapture, kRecord, kServe, kConvert, kAnnotate };

// Usage prints Title, then the section's options, then After. Both are UTF-8, and After is printed
// exactly as written, so it carries its own indentation and its final newline.
struct SectionText {
    const char* Title;  // nullptr: follows the one before
    const char* After;
};

// In the order of the Section enum. The recording's entry has no title, so its options come
// straight after the capture's exit codes, under the same heading.
constexpr SectionText kSections[] = {
    {"Avec la fenêtre :",
     "  --time CALIBRE, --volts CALIBRE\n"
     "                      les calibres de départ (les noms de --capture ci-dessous), choisis\n"
     "                      dans leurs boîtes comme par l'utilisateur, une fois la carte ouverte\n"
     "  Sur l'écran, le clic droit ou Ctrl+S, Ctrl+Maj+S, Ctrl+C, Ctrl+M : la trame en CSV,\n"
     "  l'écran en PNG, l'écran copié, les mesures.\n"},
    {"Sans fenêtre ni écran :",
     "Codes de sortie de la capture : 0 fait, 2 commande incorrecte, 3 port absent, occupé ou\n"
     "  qui n'est pas un port série, 4 la carte ne répond pas, 5 délai dépassé, 6 fichier\n"
     "  impossible à écrire (dit avant la mesure), 130 arrêtée par SIGINT (Ctrl+C), 143 arrêtée\n"
     "  par SIGTERM : le port est rendu comme par FERMER, et aucun fichier n'est écrit.\n"},
    {nullptr,
     "Codes de sortie de l'enregistrement : ceux de la capture ; 0 aussi après Ctrl+C ou SIGTERM\n"
     "  (130 ou 143 quand la carte n'a pas encore répondu : aucun fichier n'est écrit), et quand\n"
     "  le programme qui lisait le tube s'en va ; 6 quand le disque est plein ou qu'une écriture\n"
     "  échoue (le fichier reste entier). Le bloc en cours est terminé avant l'arrêt ; un second\n"
     "  signal arrête tout de suite.\n"
     "Pour chaque FICHIER (--capture, --record, --record-measures) : un périphérique, un tube ou\n"
     "  /dev/stdout (écrits tels quels) ou un lien symbolique (le fichier pointé est remplacé) ;\n"
     "  sont refusés avant d'interroger la carte un fichier en lecture seule, un tube que personne\n"
     "  ne lit, un lien d'un autre utilisateur dans un dossier partagé comme /tmp, et deux sorties\n"
     "  sur un même fichier.\n"},
    {"Contrôle à distance sans fenêtre :",
     "Codes de sortie du contrôle à distance : 0 après Ctrl+C ou SIGTERM (le serveur fermé, le\n"
     "  port rendu comme par FERMER) ; 2, 3, 4 et 6 comme pour l'enregistrement (4 aussi quand la\n"
     "  carte cesse de répondre en cours de route) ; 9 adresse d'écoute impossible (son port TCP\n"
     "  déjà pris par un autre programme, une adresse qui n'est pas de cette machine).\n"},
    {"Conversion d'un enregistrement, sans carte :",
     "Codes de sortie de la conversion : 0 fait, 2 formats inconnus d'après les noms, 6 fichier\n"
     "  impossible à écrire (rien n'en reste), 7 entrée illisible (la raison est dite), 8 le format\n"
     "  de sortie ne peut pas la tenir sans fausser l'échelle de temps (ou plus de 1000 morceaux),\n"
     "  130 ou 143 arrêtée par SIGINT ou SIGTERM : le dossier reste tel qu'il était.\n"},
    {"Décodage d'un enregistrement, sans carte (libsigrokdecode) :",
     "Codes de sortie du décodage : 0 fait, 2 commande incorrecte (un décodeur ou une option\n"
     "  inconnus : ceux qui existent sont listés), 6 fichier impossible à écrire, 7 entrée\n"
     "  illisible, 10 un décodeur a échoué (la raison est dite ; ses annotations d'avant l'échec\n"
     "  sont écrites), 130 ou 143 arrêté par SIGINT ou SIGTERM : aucun fichier n'est écrit.\n"},
};

// Parse, OptionNamed and Usage all read this table. Within a section the help follows the order of
// the entries, while Parse does not depend on that order, since it compares whole names. Names are
// also written out as strings where options are looked up, as in Has("--port"), so renaming one
// here means changing those too. Help lines are joined by '\n' without indentation, which Filled
// adds.
constexpr OptionSpec kOptions[] = {
    {"--port", "PORT", Kind::Text, "window capture record measures serve", kWindow,
     "met PORT dans la boîte du port (COM1, COM2, /dev/ttyUSB0, le port\n"
     "d'un simulateur...) ; sans lui, la boîte reprend le dernier port\n"
     "ouvert s'il existe encore"},
    {"--open", nullptr, Kind::Flag, "window", kWindow,
     "ouvre la carte dès que la fenêtre est là, comme un clic sur « Ouvre Com »"},
    {"--scpi", "[ADRESSE:]PORT", Kind::Text, "window", kWindow,
     "pilotage à distance en SCPI sur TCP (pyvisa :\n"
     "TCPIP0::127.0.0.1::5025::SOCKET) ; ADRESSE vaut 127.0.0.1 sauf si\n"
     "elle est donnée"},
    {"--help", nullptr, Kind::Flag, "", kNotListed, ""},
    {"-h", nullptr, Kind::Flag, "", kNotListed, ""},
    {"--version", nullptr, Kind::Flag, "", kNotListed, ""},
    {"--capture", "FICHIER", Kind::Output, "capture", kCapture,
     "ouvre la carte sur PORT, prend un bloc (ou, avec --trigger, une\n"
     "trame déclenchée), l'écrit en CSV dans FICHIER (\"-\" : la sortie\n"
     "standard), comme « Enregistrer la trame (CSV)… », et s'arrête.\n"
     "Aux calibres lents (100 ms à 10 s), 500 blocs d'un échantillon."},
    {"--time", "CALIBRE", Kind::Text, "window capture record measures serve", kCapture,
     "calibre de temps, comme dans « Calibre de Temps » (défaut : {time_default}) :\n"
     "{time}"},
    {"--volts", "CALIBRE", Kind::Text, "window capture record measures serve", kCapture,
     "calibre de tension (défaut : {volts_default}) :\n"
     "{volts}"},
    {"--trigger", "NIVEAU", Kind::Text, "capture", kCapture,
     "attend que le signal monte à travers NIVEAU volts (\"0.5\", \"-1.2 V\",\n"
     "\"300 mV\") ; calibres de temps de 0.15 ms à 50 ms seulement"},
    // The trigger modes: the window's "Déclenchement" menu from the command line; a capture waits
    // for a crossing, a recording keeps only the blocks with one.
    {"--trigger-mode", "auto|normal|unique", Kind::Text, "window capture record", kCapture,
     "auto : chaque bloc (par défaut) ; normal : seulement les blocs où le\n"
     "signal traverse le niveau (--capture attend le premier, --record\n"
     "n'écrit qu'eux) ; unique : le premier, puis tout s'arrête (fenêtre et\n"
     "--capture) ; calibres de temps de 0.15 ms à 50 ms pour --record"},
    {"--trigger-slope", "montant|descendant", Kind::Text, "window capture record", kCapture,
     "le sens de la traversée (montant par défaut)"},
    {"--trigger-position", "POURCENT", Kind::Text, "window capture record", kCapture,
     "où la traversée se place sur l'écran, de 0 (le début, par défaut) à 90"},
    {"--trigger-level", "NIVEAU", Kind::Text, "window capture record", kCapture,
     "le niveau en volts (\"0.5\", \"-1.2 V\", \"300 mV\") : la position la plus\n"
     "proche de la barre de déclenchement, au calibre de tension de départ"},
    {"--timeout", "SECONDES", Kind::Seconds, "capture", kCapture,
     "limite de toute la capture (défaut : 10 ; aux calibres lents, plus\n"
     "500 demandes, chacune avec son échantillon et 90 ms pour ses trois\n"
     "réponses derrière un adaptateur USB lent)"},
    {"--record", "FICHIER", Kind::Output, "record", kRecord,
     "ouvre la carte sur PORT et enregistre chaque bloc en CSV dans FICHIER\n"
     "(\"-\" : la sortie standard) jusqu'à Ctrl+C, SIGTERM ou la fin de\n"
     "--duration ; le fichier est alors fermé entier. --time et --volts\n"
     "comme pour --capture. Sur un terminal, une ligne d'avancement."},
    {"--duration", "SECONDES", Kind::Seconds, "record measures", kRecord,
     "durée de l'enregistrement (défaut : jusqu'à un signal)"},
    {"--record-measures", "FICHIER", Kind::Output, "measures", kRecord,
     "enregistre en CSV les mesures (time_s, frequency_hz, peak_to_peak_v,\n"
     "mean_v, rms_v, duty, period_s, min_v, max_v, puis les impulsions :\n"
     "top_v ... edges ; vide : pas de valeur)\n"
     "de chaque bloc, ou de chaque écran de 500 échantillons aux calibres\n"
     "lents ; seul ou avec --record ; \"-\" : la sortie standard"},
    {"--every", "SECONDES", Kind::Seconds, "measures", kRecord,
     "une ligne de mesures par intervalle : les dernières valeurs (au moins\n"
     "0.01 s ; un intervalle manqué n'est pas rattrapé)",
     0.01},
    {"--serve", "[ADRESSE:]PORT", Kind::Text, "serve", kServe,
     "ouvre la carte sur le port de --port et la laisse piloter en SCPI\n"
     "(les commandes de --scpi ; pyvisa : TCPIP0::127.0.0.1::5025::SOCKET)\n"
     "sur le PORT TCP d'ADRESSE, jusqu'à Ctrl+C ou SIGTERM ; ADRESSE vaut\n"
     "127.0.0.1 sauf si elle est donnée (une autre est dite sur l'erreur\n"
     "standard : quiconque la joint pilote la carte) ; PORT 0 : un port\n"
     "libre, dit sur l'erreur standard ; seul, ou avec --record et\n"
     "--record-measures, jamais avec --capture"},
    {"--convert", "ENTRÉE SORTIE", Kind::Paths, "convert", kConvert,
     "convertit un enregistrement, les formats d'après les noms : .csv\n"
     "(enregistrement de Tarnvale) vers .sr (session sigrok) ou .wav\n"
     "(flottants 32 bits, en volts), .sr vers .csv ou .wav ; une\n"
     "suite coupée (calibres changés, pause, blocs perdus) donne un\n"
     "fichier par morceau (NOM-1.sr, NOM-2.sr..., 1000 au plus, jamais à\n"
     "la place d'un fichier déjà là), dits sur l'erreur standard"},
    {"--decode", "DÉCODEUR", Kind::Text, "annotate", kAnnotate,
     "un décodeur de libsigrokdecode, écrit comme pour sigrok-cli -P mais\n"
     "sans voie (la trace est la voie) : uart:baudrate=9600, ir_nec,\n"
     "uart:baudrate=31250,midi (décodeurs empilés séparés par des virgules,\n"
     "options par des deux-points) ; ceux de\n"
     "~/.local/share/libsigrokdecode/decoders aussi"},
    {"--annotate", "ENTRÉE SORTIE", Kind::Paths, "annotate", kAnnotate,
     "décode l'enregistrement ENTRÉE (.csv ou .sr) et écrit ses annotations\n"
     "en CSV dans SORTIE (\"-\" : la sortie standard) :\n"
     "start_s,end_s,decoder,annotation,text ; chaque suite sans coupure\n"
     "(chaque bloc aux calibres rapides) est décodée seule"},
    {"--threshold", "NIVEAU", Kind::Text, "annotate", kAnnotate,
     "le seuil en volts (\"1.5\", \"300 mV\") qui fait de la trace une voie\n"
     "logique (défaut : le milieu des extrêmes de chaque suite, avec une\n"
     "bande d'un cinquième de leur écart de part et d'autre)"},
    {"--hysteresis", "NIVEAU", Kind::Text, "annotate", kAnnotate,
     "la demi-largeur en volts de la bande autour du seuil (défaut : 0) :\n"
     "l'état change au-dessus de seuil + NIVEAU ou au-dessous de\n"
     "seuil - NIVEAU, si bien qu'un front qui oscille reste un front"},
};

// The column where the help of an option starts.
constexpr int kHelpColumn = 22;

// Indents every line but the first, which Usage has already brought to the help column. The
// newlines are replaced before the calibre lists go in; the other way round, the lists' own lines
// would be indented twice.
QString Filled(QString help) {
    const QString indent(kHelpColumn, QLatin1Char(' '));
    help.replace(QLatin1String("{time_default}"), QString::fromUtf8(kDefaultTime));
    help.replace(QLatin1String("{volts_default}"), QString::fromUtf8(kDefaultVolts));
    help.replace(QLatin1String("\n"), QLatin1String("\n") + indent);
    // The lists come indented already.
    help.replace(QLatin1String("{time}"), TimeCalibreList(kHelpColumn, 92));
    help.replace(QLatin1String("{volts}"), VoltCalibreList(kHelpColumn, 92));
    return help;
}

QString Normalised(const QString& text) {
    QString n = text.toLower();
    n.remove(QLatin1Char(' '));
    n.replace(QLatin1Char(','), QLatin1Char('.'));
    return n;
}

}  // namespace

std::span<const OptionSpec> Options() {
    return kOptions;
}

// The name must be the table's full name, dashes included. The pointer leads into the static
// table, so it stays valid for the whole run; an unknown name gives nullptr.
const OptionSpec* OptionNamed(std::string_view name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.Name) return &o;
    return nullptr;
}

// Looks for the option's presence, not for a value, so a flag stored with "" counts as given.
bool TCommandLine::Has(std::string_view name) const {
    const QString n = QString::fromUtf8(name.data(), qsizetype(name.size()));
    for (const auto& [option, value] : given_)
        if (option == n) return true;
    return false;
}

// Gives one entry for each Add. A Paths option adds two at a time, so "--convert a.csv b.sr" gives
// {"a.csv", "b.sr"}, the input at even indexes and the output at odd ones.
QStringList TCommandLine::Values(std::string_view name) const {
    const QString n = QString::fromUtf8(name.data(), qsizetype(name.size()));
    QStringList found;
    for (const auto& [option, value] : given_)
        if (option == n) found << value;
    return found;
}

// The loop does not stop at a match, so a later value replaces an earlier one: "--time A --time B"
// gives B. A flag and an absent option both give "", and only Has tells them apart.
QString TCommandLine::Value(std::string_view name) const {
    const QString n = QString::fromUtf8(name.data(), qsizetype(name.size()));
    QString found;
    for (const auto& [option, value] : given_)
        if (option == n) found = value;
    return found;
}

// Parse has already refused a value that is no number of seconds, so on a line it filled an empty
// result means that the option was not given. The caller then applies its own default.
std::optional<double> TCommandLine::Seconds(std::string_view name) const {
    if (!Has(name)) return std::nullopt;
    return PositiveSeconds(Value(name));
}

std::optional<double> PositiveSeconds(const QString& text) {
    bool ok = false;
    const double s = Normalised(text).toDouble(&ok);
    if (!ok || !std::isfinite(s) || s <= 0) return std::nullopt;
    return s;
}

// Volts, with an optional unit: "0.5", "-1,2", "0.5 V", "500 mV". Units as written: "mV" is
// milli, "MV" or "v" no unit of ours. Nothing when it is no number; a number too small for a
// double is 0 V, one too big is infinite (and off the screen).
std::optional<double> Volts(const QString& text) {
    // Normalised is not used here because it lowers the case, which would lose the difference
    // between "mV" and "MV". Spaces go first, so that "0.5 V" and "0.5V" end in the same way.
    QString t = text;
    t.remove(QLatin1Char(' '));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    double scale = 1.0;
    // Tested before 'V', as "mV" ends in 'V' too: taken the other way, "500 mV" would leave "500m"
    // and be refused. Here it leaves "500", scaled by 1e-3 to 0.5.
    if (t.endsWith(QLatin1String("mV"))) {
        scale = 1e-3;
        t.chop(2);
    } else if (t.endsWith(QLatin1Char('V'))) {
        t.chop(1);
    }
    const std::string number = t.toStdString();
    // A lone "V" or "mV" leaves an empty string, and back() needs at least one character, so
    // emptiness is tested first. The cast keeps isdigit defined for the bytes of non-ASCII text,
    // which may be negative as char.
    if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number.back())) || number.back() == '.'))
        return std::nullopt;  // no "inf", "nan", nor a hexadecimal number
    // The C locale's '.', whatever the user's language.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(number.c_str(), &end, c);
    // The whole text must be consumed: "1.2.3" stops after "1.2" and is refused, as is a lone ".",
    // from which nothing is read.
    if (end != number.c_str() + number.size() || std::isnan(v)) return std::nullopt;
    return v * scale;
}

// Each turn of the loop takes one option with its values, moving i past those that stand as
// separate arguments. The line is not cleared first, and after a failure it still holds the
// options read before the mistake, so it is to be used only when the result is true.
bool Parse(const QStringList& arguments, TCommandLine* line, QString* error) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const OptionSpec* known = nullptr;
        QString value;
        for (const OptionSpec& o : kOptions) {
            const QString name = QString::fromLatin1(o.Name);
            if (a == name) {
                known = &o;
                if (o.Value) {
                    // Only a double dash marks a missing value, so "-" for standard output and
                    // negative levels pass: in "--trigger -1.2" the value is "-1.2".
                    if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--"))) {
                        *error = QStringLiteral("il manque la valeur de %1").arg(name);
                        return false;
                    }
                    value = arguments[++i];
                }
                break;
            }
            // The '=' belongs to the prefix, so "--trigger-mode=normal" does not match
            // "--trigger". Only the first '=' separates: "--decode=uart:baudrate=9600" gives
            // "uart:baudrate=9600". A flag has no Value and is not tried, so "--open=1" ends as an
            // unknown option.
            if (o.Value && a.startsWith(name + QLatin1Char('='))) {
                known = &o;
                value = a.mid(name.size() + 1);
                break;
            }
        }
        if (!known) {
            *error = QStringLiteral("option inconnue : ") + a;
            return false;
        }
        const QString name = QString::fromLatin1(known->Name);
        // The first file is already in value, from either form, and i stands on the argument that
        // held it. The second is the next argument, taken as it stands: "--annotate a.csv -"
        // stores "a.csv" and "-".
        if (known->Is == Kind::Paths) {
            // A file read and a file written, kept as two values of the one option.
            if (value.isEmpty() || i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 demande deux fichiers : %2").arg(name, QString::fromUtf8(known->Value));
                return false;
            }
            line->Add(name, value);
            line->Add(name, arguments[++i]);
            continue;
        }
        // Reached with "--port=" or an empty argument after the name. Refusing it here means that
        // for an option with a value, an empty Value always stands for an option not given.
        if (known->Value && value.isEmpty()) {
            *error = QStringLiteral("%1 demande une valeur").arg(name);
            return false;
        }
        // The number is only checked here and the text is what gets stored; TCommandLine::Seconds
        // reads it again. For --every, whose Least is 0.01, "0,005" reads as 0.005 and is refused,
        // while "0,01" passes.
        if (known->Is == Kind::Seconds) {
            const auto s = PositiveSeconds(value);
            if (!s) {
                *error = QStringLiteral("%1 demande un nombre de secondes, pas \"%2\"").arg(name, value);
                return false;
            }
            // A bound that keeps a wait from spinning and a file from filling the disk.
            if (*s < known->Least) {
                *error = QStringLiteral("%1 demande au moins %2 s, pas \"%3\"").arg(name).arg(known->Least).arg(value);
                return false;
            }
            // The limit itself is accepted. It is printed with format 'f' and no decimals, to show
            // 1000000000 rather than an exponent.
            if (*s > kMostSeconds) {
                *error = QStringLiteral("%1 demande au plus %2 s (environ 31 ans), pas \"%3\"")
                             .arg(name, QString::number(kMostSeconds, 'f', 0), value);
                return false;
            }
        }
        // A flag arrives here with an empty value, and repeated options are all kept, in order.
        line->Add(name, value);
    }
    return true;
}

// Builds the text anew at each call: first the forms of the command line, then each section with
// its options and closing text.
QString Usage() {
    QString out;
    bool first = true;
    for (const char* form : kSynopsis) {
        QString f = QString::fromUtf8(form);
        // Eight spaces are as wide as "Usage : ", so the later lines of a form keep their place
        // under its first line, whether or not that line carries the word.
        f.replace(QLatin1String("\n"), QLatin1String("\n        "));
        out += (first ? QStringLiteral("Usage : ") : QStringLiteral("        ")) + f + QLatin1Char('\n');
        first = false;
    }
    // s is compared with each option's Section, so it runs over the enum's values from kWindow.
    // The table is read once per section, which lets entries of different sections be mixed
    // without changing the result.
    for (int s = 0; s < int(std::size(kSections)); ++s) {
        if (kSections[s].Title) out += QString::fromUtf8(kSections[s].Title) + QLatin1Char('\n');
        for (const OptionSpec& o : kOptions) {
            if (o.Section != s) continue;
            QString head = QStringLiteral("  ") + QString::fromLatin1(o.Name);
            // "  --port PORT" has 13 characters and is padded to 22, the help starting on the same
            // line. "  --trigger-mode auto|normal|unique" has 35, so its help starts on the next
            // line. A head of exactly 22 also goes to its own line, as no space would be left
            // before the help.
            if (o.Value) head += QLatin1Char(' ') + QString::fromUtf8(o.Value);
            // A long head takes a line of its own.
            if (head.size() >= kHelpColumn) head += QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' '));
            else head = head.leftJustified(kHelpColumn, QLatin1Char(' '));
            // The head ends at the help column in both cases, which is what Filled relies on when
            // it leaves the first line without indentation.
            out += head + Filled(QString::fromUtf8(o.Help)) + QLatin1Char('\n');
        }
        // No newline is added here: the text brings its own, and the next title or option starts
        // right after it.
        out += QString::fromUtf8(kSections[s].After);
    }
    return out;
}

}  // namespace headless
