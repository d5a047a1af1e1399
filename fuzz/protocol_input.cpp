#include "protocol_input.h"

#include <cstring>

namespace protocol_input {

namespace {

// The variants a routine position can hold; only the harness's own routines
// read an answer.
enum Variant : uint8_t { VNull, VDummy, VA, VB };

bool isHarness(uint8_t v) {
    return v == VA || v == VB;
}

// The harness's state as far as it decides which script byte is read next:
// who answers, how many lines are left, where the line cap stands.
class Walker {
  public:
    Walker(const uint8_t *bytes, size_t size) : bytes_(bytes), size_(size) {}

    Walk run() {
        readHead();
        // The harness's set-up: a fresh block, every routine its own, an
        // open document and its section.
        for (uint8_t &v : reg_)
            v = VA;
        held_ = true;
        section();
        while (at_ < size_) {
            size_t start = at_;
            uint8_t op = static_cast<uint8_t>(byte() % kOpCount);
            size_t index = walk_.tokens.size();
            walk_.tokens.push_back(
                {Token::Operation, static_cast<uint32_t>(start), 0, op, 0, false, state()});
            runOp(op, index);
        }
        walk_.endsAtOperation = !overran_;
        walk_.end = state();
        return walk_;
    }

  private:
    uint8_t byte() {
        if (at_ < size_)
            return bytes_[at_++];
        overran_ = true;
        return 0;
    }

    void skip(size_t n) {
        while (n--)
            byte();
    }

    void readHead() {
        uint8_t head = byte();
        if (head & kHeadLong)
            lineCap_ = kLongLineCap;
        skip((head & kHeadReadsMask) * kReadBehaviourBytes);
        if (head & kHeadIgnoredSeeks)
            skip(4);
        walk_.tokens.push_back({Token::Head, 0, static_cast<uint32_t>(at_), 0, 0, false, {}});
    }

    // Ends the operation token at `index` where its own bytes end, before
    // the answers its calls read.
    void closeOperation(size_t index) {
        Token &t = walk_.tokens[index];
        if (t.length == 0)
            t.length = static_cast<uint32_t>(at_ - t.offset);
    }

    State state() const {
        uint8_t answering = 0;
        for (int r = 0; r < kRoutineCount; r++)
            if (isHarness(reg_[r]))
                answering |= static_cast<uint8_t>(1u << r);
        return {linesLeft_, answering};
    }

    uint8_t answer(Routine routine, bool breakAtLine) {
        size_t start = at_;
        uint8_t b = byte();
        insideRoutine(b);
        if (start < size_)
            walk_.tokens.push_back(
                {Token::Answer, static_cast<uint32_t>(start), 1, 0, routine, breakAtLine, state()});
        return b;
    }

    void setCalled(Routine which, uint8_t variant) {
        reg_[which] = variant == VNull ? uint8_t{VDummy} : variant;
    }

    void insideRoutine(uint8_t b) {
        switch (b & 7) {
        case ActRecord:
            slots_[(b >> 5) & 3] = linesLeft_;
            break;
        case ActSetScan:
        case ActSetBreak: {
            Routine which = (b & 7) == ActSetScan ? RoutineScan : RoutineBreak;
            Routine other = which == RoutineScan ? RoutineBreak : RoutineScan;
            uint8_t v = (b >> 3) & 3;
            // The harness keeps one of the two answering while many lines are left.
            if (!isHarness(v) && !isHarness(reg_[other]) && linesLeft_ > kPictureLines)
                v = VA;
            setCalled(which, v);
            break;
        }
        case ActSetKindHeader:
            setCalled((b & 0x40) ? RoutineKind : RoutineHeader, (b >> 3) & 3);
            break;
        default:
            break;
        }
    }

    void section() {
        linesLeft_ = kPictureLines;
        if (isHarness(reg_[RoutineKind]))
            answer(RoutineKind, false);
        if (isHarness(reg_[RoutineHeader]))
            answer(RoutineHeader, false);
    }

    void read() {
        if (!isHarness(reg_[RoutineBreak]) && !isHarness(reg_[RoutineScan]) && linesLeft_ > kPictureLines)
            linesLeft_ = kPictureLines;
        if (linesLeft_ == 0)
            return;
        for (;;) {
            lines_++;
            if (isHarness(reg_[RoutineScan])) {
                if (lines_ >= lineCap_ && !stopping_) {
                    stopping_ = true;
                    if (!isHarness(reg_[RoutineBreak]))
                        setCalled(RoutineBreak, VA);
                }
                answer(RoutineScan, false);
            }
            linesLeft_--;
            if (linesLeft_ == 0) {
                if (isHarness(reg_[RoutineBreak])) {
                    answer(RoutineBreak, false);
                    if (lines_ >= lineCap_)
                        stopping_ = true;
                }
                return;
            }
            if (!isHarness(reg_[RoutineBreak]))
                continue;
            uint8_t b = answer(RoutineBreak, true);
            if (lines_ >= lineCap_)
                stopping_ = true;
            if ((b & kAnswerPause) || stopping_)
                return;
        }
    }

    void open(uint16_t typeId, bool failAlloc) {
        if (typeId != kFileTypeId)
            return;
        linesLeft_ = 0;
        held_ = !failAlloc;
    }

    void newBlock() {
        for (uint8_t &v : reg_)
            v = VNull;
        linesLeft_ = 0;
        held_ = false;
    }

    void runOp(uint8_t op, size_t index) {
        uint8_t arg = byte();
        switch (op) {
        case OpRead:
            closeOperation(index);
            if (lines_ < lineCap_)
                read();
            break;
        case OpSection:
            closeOperation(index);
            section();
            break;
        case OpRecord:
            slots_[arg & 3] = linesLeft_;
            break;
        case OpRestore:
            linesLeft_ = slots_[arg & 3];
            break;
        case OpSetData: {
            uint8_t record[8];
            for (uint8_t &b : record)
                b = byte();
            uint16_t left = static_cast<uint16_t>(record[4] | record[5] << 8);
            linesLeft_ = (arg & 2) ? static_cast<uint16_t>(left % (kPictureLines + 1)) : left;
            break;
        }
        case OpSetUser:
            skip(16);
            break;
        case OpSetSoRtn:
            if ((arg & 7) < kRoutineCount)
                setCalled(static_cast<Routine>(arg & 7), (arg >> 3) & 3);
            else
                skip(2);
            break;
        case OpClose:
            held_ = false;
            break;
        case OpOpen: {
            uint16_t typeId = kFileTypeId;
            if (arg & 0x80) {
                uint16_t low = byte();
                typeId = static_cast<uint16_t>(low | byte() << 8);
            }
            if (held_ && typeId == kFileTypeId)
                typeId = kWrongTypeId;
            open(typeId, (arg & 0x40) && typeId == kFileTypeId);
            break;
        }
        case OpNewProc:
            newBlock();
            if (arg & 2)
                for (uint8_t &v : reg_)
                    v = VDummy;
            break;
        case OpLocalUp:
            for (uint8_t &v : reg_)
                v = VDummy;
            break;
        default: // seek, tell, get data: nothing the walk follows
            break;
        }
        closeOperation(index);
    }

    const uint8_t *bytes_;
    size_t size_;
    size_t at_ = 0;
    bool overran_ = false;
    Walk walk_;

    uint8_t reg_[kRoutineCount] = {};
    uint16_t linesLeft_ = 0;
    uint16_t slots_[4] = {};
    size_t lines_ = 0;
    size_t lineCap_ = kLineCap;
    bool stopping_ = false;
    bool held_ = false;
};

} // namespace

size_t operandBytes(uint8_t op, uint8_t arg) {
    switch (op % kOpCount) {
    case OpSetData:
        return 8;
    case OpSetUser:
        return 16;
    case OpSetSoRtn:
        return (arg & 7) < kRoutineCount ? 0 : 2;
    case OpOpen:
        return (arg & 0x80) ? 2 : 0;
    default:
        return 0;
    }
}

Parts split(const uint8_t *data, size_t size) {
    size_t scriptBytes = 0;
    if (size >= 2) {
        scriptBytes = data[size - 2] | size_t{data[size - 1]} << 8;
        size -= 2;
        if (scriptBytes > size)
            scriptBytes = size;
    }
    Parts parts;
    parts.file.assign(data, data + size - scriptBytes);
    parts.script.assign(data + size - scriptBytes, data + size);
    return parts;
}

std::vector<uint8_t> join(const Parts &parts, size_t maxSize) {
    size_t size = parts.file.size() + parts.script.size() + 2;
    if (size > maxSize || parts.script.size() > 0xFFFF)
        return {};
    std::vector<uint8_t> out;
    out.reserve(size);
    out.insert(out.end(), parts.file.begin(), parts.file.end());
    out.insert(out.end(), parts.script.begin(), parts.script.end());
    out.push_back(static_cast<uint8_t>(parts.script.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(parts.script.size() >> 8));
    return out;
}

Walk walkScript(const uint8_t *script, size_t size) {
    return Walker(script, size).run();
}

} // namespace protocol_input
