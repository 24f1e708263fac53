/*
 * Turns the text of a decoder chain into a stack checked against the catalogue. ParseChain splits
 * the words without knowing any decoder; ResolveChain then walks the steps from the bottom up,
 * checking each against the one below it and its options through ValueOf. The first problem ends
 * the work with a French message that, where it can, lists the valid choices. Both may leave part
 * of the chain in *out when they return false, so it is to be used only on true.
 */
#include "decode/decoder_chain.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace decode {

namespace {

// Returns one part more than there are separators, empty ones included: "a,,b" gives "a", "" and
// "b". There is thus a first part even for an empty text. The parts are views into `text`, which
// must outlive them.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(sep, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string Quoted(std::string_view s) {
    return "« " + std::string(s) + " »";
}

std::string Joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s.empty() ? "aucun" : s;
}

// Ids in catalogue order, unlike OneChannelDecoders, which sorts them.
std::string StacksOnto(const TDecoderInfo& lower, const TCatalogue& catalogue) {
    std::vector<std::string> ids;
    for (const TDecoderInfo& d : catalogue)
        if (d.StacksOn(lower)) ids.push_back(d.Id);
    return Joined(ids);
}

std::string OptionsOf(const TDecoderInfo& d) {
    std::vector<std::string> shown;
    for (const TOptionInfo& o : d.Options) shown.push_back(o.Id + " (défaut " + o.Default + ")");
    return Joined(shown);
}

const char* TypeWords(TOptionInfo::Type t) {
    switch (t) {
    case TOptionInfo::Type::Integer: return "un nombre entier";
    case TOptionInfo::Type::Float: return "un nombre";
    case TOptionInfo::Type::Text: return "un texte";
    }
    return "";
}

// Reads an option's text as the type its decoder declares, into *v. When the decoder lists its
// values, a number is compared as it was written and not by its value: with "1" in the list, "01"
// reads as a number but is refused.
bool ValueOf(const TDecoderInfo& d, const TOptionInfo& o, std::string_view text, TOptionValue* v, std::string* error) {
    v->Id = o.Id;
    v->Is = o.Is;
    const char* end = text.data() + text.size();
    bool ok = !text.empty();
    if (o.Is == TOptionInfo::Type::Integer) {
        const auto r = std::from_chars(text.data(), end, v->Integer);
        // The whole text must be used: for "9600x" reading stops at the x and the value is
        // refused. An out-of-range number sets r.ec.
        ok = ok && r.ec == std::errc() && r.ptr == end;
    } else if (o.Is == TOptionInfo::Type::Float) {
        const auto r = std::from_chars(text.data(), end, v->Float);
        // from_chars also reads "inf" and "nan", hence the test for a finite number.
        ok = ok && r.ec == std::errc() && r.ptr == end && std::isfinite(v->Float);
    } else {
        v->Text = std::string(text);
        // A text option may be empty, unlike a number.
        ok = true;
    }
    if (!ok) {
        *error = "l'option " + o.Id + " de " + d.Id + " demande " + TypeWords(o.Is) + ", pas " + Quoted(text) +
                 " (défaut " + o.Default + ")";
        return false;
    }
    // A decoder that lists its values takes those alone (uart's parity: none, odd, even...).
    if (!o.Values.empty() && std::find(o.Values.begin(), o.Values.end(), v->Is == TOptionInfo::Type::Text ? v->Text
                                                                                                  : std::string(text)) == o.Values.end()) {
        *error = "l'option " + o.Id + " de " + d.Id + " prend " + Joined(o.Values) + ", pas " + Quoted(text);
        return false;
    }
    return true;
}

}  // namespace

// "uart:baudrate=31250,midi" gives two steps: uart with the pair baudrate, 31250, then midi with
// no option. Blanks around names, keys and values are dropped.
bool ParseChain(std::string_view text, std::vector<TChainStep>* out, std::string* error) {
    out->clear();
    if (Trimmed(text).empty()) {
        *error = "aucun décodeur n'est donné";
        return false;
    }
    for (std::string_view step : Split(text, ',')) {
        const auto words = Split(step, ':');
        TChainStep s;
        s.Decoder = std::string(Trimmed(words.front()));
        if (s.Decoder.empty()) {
            *error = "un décodeur sans nom dans " + Quoted(text);
            return false;
        }
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string_view w = words[i];
            const size_t eq = w.find('=');
            // Without an equals sign eq is npos and the key is the whole word; the next test
            // refuses that case.
            const std::string_view key = Trimmed(w.substr(0, eq));
            if (eq == std::string_view::npos || key.empty()) {
                *error = "l'option " + Quoted(w) + " de " + s.Decoder + " s'écrit option=valeur";
                return false;
            }
            const std::string k(key);
            if (std::any_of(s.Options.begin(), s.Options.end(), [&](const auto& o) { return o.first == k; })) {
                *error = "l'option " + k + " de " + s.Decoder + " est donnée deux fois";
                return false;
            }
            // Cut at the first equals sign, so a value may hold others: "k=a=b" gives k and "a=b".
            // It cannot hold a comma or a colon, which were split on earlier. An empty value
            // passes here and is left to ValueOf.
            s.Options.emplace_back(k, std::string(Trimmed(w.substr(eq + 1))));
        }
        out->push_back(std::move(s));
    }
    return true;
}

std::string OneChannelDecoders(const TCatalogue& catalogue) {
    std::vector<std::string> ids;
    for (const TDecoderInfo& d : catalogue)
        if (d.ReadsOneChannel()) ids.push_back(d.Id);
    std::sort(ids.begin(), ids.end());
    return Joined(ids);
}

bool ResolveChain(std::string_view text, const TCatalogue& catalogue, TDecoderStack* out, std::string* error) {
    std::vector<TChainStep> steps;
    if (!ParseChain(text, &steps, error)) return false;
    out->Steps.clear();
    out->Text = std::string(text);
    // The decoder below the current step, null only for the bottom one, which has to read the
    // logic channel itself. It points into the catalogue, so that must not change during the walk.
    const TDecoderInfo* lower = nullptr;
    for (const TChainStep& s : steps) {
        const TDecoderInfo* d = Find(catalogue, s.Decoder);
        if (!lower) {
            if (!d) {
                *error = "décodeur inconnu : " + Quoted(s.Decoder) + " ; décodeurs d'une voie : " + OneChannelDecoders(catalogue);
                return false;
            }
            if (!d->ReadsOneChannel()) {
                *error = d->Id + " ne lit pas une voie logique seule (" +
                         (d->Channels.empty() ? std::string("il se place sur un autre décodeur") : "voies : " + Joined(d->Channels)) +
                         ") ; décodeurs d'une voie : " + OneChannelDecoders(catalogue);
                return false;
            }
        } else if (!d || !d->StacksOn(*lower)) {
            *error = (d ? d->Id + " ne se place pas sur " + lower->Id : "décodeur inconnu : " + Quoted(s.Decoder)) +
                     " ; sur " + lower->Id + " se placent : " + StacksOnto(*lower, catalogue);
            return false;
        }
        TDecoderStep step;
        step.Decoder = d->Id;
        // Only the bottom decoder is fed by the trace; the others keep an empty channel.
        if (!lower) step.Channel = d->FedChannel();
        for (const auto& [key, value] : s.Options) {
            const auto o = std::find_if(d->Options.begin(), d->Options.end(), [&](const TOptionInfo& i) { return i.Id == key; });
            if (o == d->Options.end()) {
                *error = "option inconnue de " + d->Id + " : " + Quoted(key) + " ; ses options : " + OptionsOf(*d);
                return false;
            }
            // The value is filled in place at the end of the step's options. On a refusal the
            // half-filled step is dropped, since it joins the stack only once all its options have
            // passed.
            if (!ValueOf(*d, *o, value, &step.Options.emplace_back(), error)) return false;
        }
        out->Steps.push_back(std::move(step));
        lower = d;
    }
    return true;
}

}  // namespace decode
