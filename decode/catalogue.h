// What the decoders installed with libsigrokdecode (and the user's own) say of themselves: the
// facts a decoder chain is checked against, read once from the library on the decoding thread and
// then handed around as plain data (no Python, no library call).
#pragma once

#include <string>
#include <vector>

namespace decode {

struct TOptionInfo {
    enum class Type { Integer, Float, Text };
    std::string Id;         // "baudrate"
    std::string Desc;       // the decoder's own words ("Baud rate")
    Type Is = Type::Text;   // as its default value declares it
    std::string Default;    // that default, written as a user would write it
    std::vector<std::string> Values;  // the values it takes, when the decoder lists them
};

struct TDecoderInfo {
    std::string Id;        // "uart"
    std::string Name;      // "UART"
    std::string LongName;  // "Universal Asynchronous Receiver/Transmitter"
    std::vector<std::string> Inputs;       // "logic" for those that read channels
    std::vector<std::string> Outputs;      // what a decoder stacked on it reads ("uart")
    std::vector<std::string> Channels;     // required, in order
    std::vector<std::string> OptChannels;  // optional, in order
    std::vector<TOptionInfo> Options;
    std::vector<std::string> Annotations;  // the annotation classes' ids, by class number

    // Whether it reads the one logic channel Tarnvale makes: it takes logic and needs at most
    // one channel (uart needs none and offers rx first).
    bool ReadsOneChannel() const;
    // The decoder's channel that the trace feeds: its first required one, else its first
    // optional one (uart: rx). Empty for a decoder stacked on another.
    std::string FedChannel() const;
    // Whether it can be stacked on `lower`: it reads one of what that one puts out.
    bool StacksOn(const TDecoderInfo& lower) const;
};

using TCatalogue = std::vector<TDecoderInfo>;

const TDecoderInfo* Find(const TCatalogue& catalogue, const std::string& id);

}  // namespace decode
