#include "decode/sigrok_decoders.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include <glib.h>
#include <libsigrokdecode/libsigrokdecode.h>

namespace decode {

namespace {

// The library's state is the process's: one lock for every call into it.
std::mutex g_library;
bool g_started = false;
TCatalogue g_catalogue;

// What the decoders say at the error level: a Python traceback, a refused option. The library
// logs from its decoders' own threads, hence the lock.
std::mutex g_logLock;
std::string g_log;

int KeepErrors(void*, int level, const char* format, va_list args) {
    if (level > SRD_LOG_ERR) return SRD_OK;
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard g(g_logLock);
    if (g_log.size() < 16384) g_log += std::string(text) + "\n";
    return SRD_OK;
}

std::string TakeLog() {
    std::lock_guard g(g_logLock);
    std::string s;
    s.swap(g_log);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

std::vector<std::string> Strings(const GSList* list) {
    std::vector<std::string> v;
    for (const GSList* l = list; l; l = l->next) v.push_back(Text(static_cast<const char*>(l->data)));
    return v;
}

std::vector<std::string> ChannelIds(const GSList* list) {
    std::vector<std::string> v;
    for (const GSList* l = list; l; l = l->next) v.push_back(Text(static_cast<const srd_channel*>(l->data)->id));
    return v;
}

std::string Shown(GVariant* value, TOptionInfo::Type* type) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
        if (type) *type = TOptionInfo::Type::Integer;
        return std::to_string(g_variant_get_int64(value));
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        if (type) *type = TOptionInfo::Type::Float;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", g_variant_get_double(value));
        return buf;
    }
    if (type) *type = TOptionInfo::Type::Text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return Text(g_variant_get_string(value, nullptr));
    return {};
}

TDecoderInfo InfoOf(const srd_decoder& d) {
    TDecoderInfo info;
    info.Id = Text(d.id);
    info.Name = Text(d.name);
    info.LongName = Text(d.longname);
    info.Inputs = Strings(d.inputs);
    info.Outputs = Strings(d.outputs);
    info.Channels = ChannelIds(d.channels);
    info.OptChannels = ChannelIds(d.opt_channels);
    for (const GSList* l = d.options; l; l = l->next) {
        const auto* o = static_cast<const srd_decoder_option*>(l->data);
        TOptionInfo opt;
        opt.Id = Text(o->id);
        opt.Desc = Text(o->desc);
        if (o->def) opt.Default = Shown(o->def, &opt.Is);
        for (const GSList* v = o->values; v; v = v->next) opt.Values.push_back(Shown(static_cast<GVariant*>(v->data), nullptr));
        info.Options.push_back(std::move(opt));
    }
    // Each class: a NULL-ended array, its id first, then its description.
    for (const GSList* l = d.annotations; l; l = l->next) {
        const auto* pair = static_cast<char* const*>(l->data);
        info.Annotations.push_back(pair && pair[0] ? Text(pair[0]) : std::string());
    }
    return info;
}

struct TCollector {
    std::mutex Lock;  // the decoders' threads call back
    const TCatalogue* Catalogue = nullptr;
    std::vector<TRawAnnotation>* Out = nullptr;
};

void OnAnnotation(srd_proto_data* pdata, void* data) {
    auto* c = static_cast<TCollector*>(data);
    const auto* ann = static_cast<const srd_proto_data_annotation*>(pdata->data);
    if (!ann || !pdata->pdo || !pdata->pdo->di || !pdata->pdo->di->decoder) return;
    TRawAnnotation a;
    a.StartSample = pdata->start_sample;
    a.EndSample = pdata->end_sample;
    a.Decoder = Text(pdata->pdo->di->decoder->id);
    if (const TDecoderInfo* info = Find(*c->Catalogue, a.Decoder);
        info && ann->ann_class >= 0 && size_t(ann->ann_class) < info->Annotations.size())
        a.Class = info->Annotations[size_t(ann->ann_class)];
    if (ann->ann_text && ann->ann_text[0]) a.Text = ann->ann_text[0];
    std::lock_guard g(c->Lock);
    c->Out->push_back(std::move(a));
}

// A session, ended and destroyed on every way out.
struct TSessionGuard {
    srd_session* Session = nullptr;
    bool Started = false;
    ~TSessionGuard() {
        if (!Session) return;
        if (Started) srd_session_terminate_reset(Session);
        srd_session_destroy(Session);
    }
};

struct THashTableGuard {
    GHashTable* Table;
    ~THashTableGuard() { g_hash_table_destroy(Table); }
};

GHashTable* NewVariantTable() {
    return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_variant_unref));
}

GVariant* VariantOf(const TOptionValue& v) {
    switch (v.Is) {
    case TOptionInfo::Type::Integer: return g_variant_new_int64(v.Integer);
    case TOptionInfo::Type::Float: return g_variant_new_double(v.Float);
    case TOptionInfo::Type::Text: return g_variant_new_string(v.Text.c_str());
    }
    return nullptr;
}

std::string Failure(const std::string& what, int code) {
    // The library's own words are English: its code alone, the reason follows from its log.
    return what + " (code " + std::to_string(code) + " de libsigrokdecode)";
}

// The samples a send hands over: a few milliseconds of the decoder's work, so that a stop is
// never long in coming.
constexpr size_t kChunk = size_t(1) << 18;

}  // namespace

bool StartDecoders(TCatalogue* catalogue, std::string* error) {
    std::lock_guard lock(g_library);
    if (!g_started) {
        srd_log_callback_set(KeepErrors, nullptr);
        srd_log_loglevel_set(SRD_LOG_ERR);
        if (const int r = srd_init(nullptr); r != SRD_OK) {
            *error = Failure("la bibliothèque de décodage libsigrokdecode ne démarre pas", r);
            return false;
        }
        // A decoder that does not load (a user's own, broken) leaves the others: its error is
        // logged and passed over.
        srd_decoder_load_all();
        TakeLog();
        g_catalogue.clear();
        for (const GSList* l = srd_decoder_list(); l; l = l->next)
            g_catalogue.push_back(InfoOf(*static_cast<const srd_decoder*>(l->data)));
        std::sort(g_catalogue.begin(), g_catalogue.end(),
                  [](const TDecoderInfo& a, const TDecoderInfo& b) { return a.Id < b.Id; });
        g_started = true;
    }
    if (g_catalogue.empty()) {
        *error = "libsigrokdecode ne trouve aucun décodeur (ni ceux livrés avec elle, ni dans "
                 "~/.local/share/libsigrokdecode/decoders)";
        return false;
    }
    *catalogue = g_catalogue;
    return true;
}

namespace {

// The session itself: false with *error on a failure, the library's log not yet read (a
// decoder's thread tells its exception only as it ends, once the session has joined it).
bool DecodeInSession(const TDecoderStack& stack, const TCatalogue& catalogue, std::span<const uint8_t> logic,
                     uint64_t samplerate, const std::atomic<bool>& stop, std::vector<TRawAnnotation>* out,
                     std::string* error) {
    // Before the session, so that it outlives the decoders' threads that call it.
    TCollector collector;
    collector.Catalogue = &catalogue;
    collector.Out = out;
    TSessionGuard guard;
    if (const int r = srd_session_new(&guard.Session); r != SRD_OK) {
        *error = Failure("session de décodage impossible", r);
        return false;
    }
    srd_decoder_inst* below = nullptr;
    std::string belowId;
    for (const TDecoderStep& step : stack.Steps) {
        const THashTableGuard options{NewVariantTable()};
        for (const TOptionValue& v : step.Options)
            g_hash_table_insert(options.Table, g_strdup(v.Id.c_str()), g_variant_ref_sink(VariantOf(v)));
        srd_decoder_inst* di = srd_inst_new(guard.Session, step.Decoder.c_str(), options.Table);
        if (!di) {
            *error = Failure("le décodeur " + step.Decoder + " refuse ses options", SRD_ERR_ARG);
            return false;
        }
        if (!below) {
            // The trace is the logic channel 0, fed to the decoder's channel.
            const THashTableGuard channels{NewVariantTable()};
            g_hash_table_insert(channels.Table, g_strdup(step.Channel.c_str()), g_variant_ref_sink(g_variant_new_int32(0)));
            if (const int r = srd_inst_channel_set_all(di, channels.Table); r != SRD_OK) {
                *error = Failure("le décodeur " + step.Decoder + " refuse la voie " + step.Channel, r);
                return false;
            }
        } else if (const int r = srd_inst_stack(guard.Session, below, di); r != SRD_OK) {
            *error = Failure(step.Decoder + " ne se place pas sur " + belowId, r);
            return false;
        }
        below = di;
        belowId = step.Decoder;
    }
    srd_pd_output_callback_add(guard.Session, SRD_OUTPUT_ANN, OnAnnotation, &collector);
    srd_session_metadata_set(guard.Session, SRD_CONF_SAMPLERATE, g_variant_new_uint64(std::max<uint64_t>(samplerate, 1)));
    if (const int r = srd_session_start(guard.Session); r != SRD_OK) {
        *error = Failure("le décodage ne démarre pas", r);
        return false;
    }
    guard.Started = true;
    for (size_t at = 0; at < logic.size(); at += kChunk) {
        if (stop.load()) return false;
        const size_t n = std::min(kChunk, logic.size() - at);
        if (const int r = srd_session_send(guard.Session, at, at + n, logic.data() + at, n, 1); r != SRD_OK) {
            *error = Failure("le décodeur a échoué sur les échantillons " + std::to_string(at) + " à " + std::to_string(at + n),
                             r);
            return false;
        }
    }
    return true;
}

}  // namespace

bool DecodeLogic(const TDecoderStack& stack, const TCatalogue& catalogue, std::span<const uint8_t> logic,
                 uint64_t samplerate, const std::atomic<bool>& stop, std::vector<TRawAnnotation>* out,
                 std::string* error) {
    std::lock_guard lock(g_library);
    error->clear();
    TakeLog();
    const bool ok = DecodeInSession(stack, catalogue, logic, samplerate, stop, out, error);
    // The session is gone and its threads with it: what they logged is all there. An exception
    // in a decoder may end its thread without failing a send.
    const std::string log = TakeLog();
    if (ok && log.empty()) return true;
    if (stop.load() && error->empty()) return false;
    if (error->empty()) *error = "le décodeur a échoué";
    if (!log.empty()) *error += " :\n" + log;
    return false;
}

}  // namespace decode
