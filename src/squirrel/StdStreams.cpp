// The stream, blob and file classes, the blob cast functions and the standard streams.
#include "BaseLib.h"
#include "StdLib.h"
#include "Streams.h"
#include "Text.h"

#include <cstring>

namespace squirrel {

namespace {

// Type tags: the address of each marks the native classes.
int kStreamTag;
int kBlobTag;
int kFileTag;

// Release hook of an instance. Attach takes a Stream*, so the untyped pointer is cast back to
// exactly the type that was stored.
int32_t DeleteStream(void* pointer, int32_t)
{
    delete static_cast<Stream*>(pointer);
    return 1;
}

// True when the value is an instance of the native class marked by `tag` or of a class
// derived from it: only then does its native pointer hold what that class put there.
bool HasTag(const Value& value, const void* tag)
{
    if (!value.Is(Type::Instance))
        return false;
    // The walk up the base classes lets a script class that extends blob pass as a blob, and lets
    // blobs and files pass the stream tag.
    for (Class* at = value.AsInstance()->GetClass(); at; at = at->Base())
        if (at->m_typeTag == tag)
            return true;
    return false;
}

// The stream of a value, or null when it is not a live stream of the tagged class.
Stream* StreamOf(const Value& value, const void* tag)
{
    // An instance whose constructor has not attached anything still has a null pointer, so callers
    // see it the same way as a value of the wrong class.
    return HasTag(value, tag) ? static_cast<Stream*>(value.AsInstance()->m_userPointer) : nullptr;
}

// The stream of `this`, or null (with an error) when `this` is not a live stream.
Stream* ThisStream(Vm* vm, void* tag = &kStreamTag)
{
    // With the default tag any kind of stream is accepted. Callers return kNativeError on null
    // without raising again, since the error is set here.
    if (Stream* stream = StreamOf(vm->At(1), tag))
        return stream;
    vm->ThrowError(std::string("invalid type tag"));
    return nullptr;
}

// A constructor runs only on a fresh instance of its own class (not through
// `constructor.call` on another object, not twice on the same one).
bool CanConstruct(Vm* vm, const void* tag)
{
    const Value& self = vm->At(1);
    // The null test matters because Attach overwrites the pointer without freeing the old one: a
    // second construction would leak the first stream.
    if (HasTag(self, tag) && self.AsInstance()->m_userPointer == nullptr)
        return true;
    vm->ThrowError(std::string("invalid type tag"));
    return false;
}

BlobStream* ThisBlob(Vm* vm)
{
    // The downcast holds because only BlobStream objects are attached to instances carrying the
    // blob tag, in NewBlob, BlobConstructor and BlobCloned. A null result stays null through the
    // cast.
    return static_cast<BlobStream*>(ThisStream(vm, &kBlobTag));
}

// Hands ownership of the stream to the instance, whose hook deletes it. The instance must not hold
// a stream yet: constructors ensure this with CanConstruct, the other callers by passing an
// instance they just created.
void Attach(const Value& instance, Stream* stream)
{
    instance.AsInstance()->m_userPointer = stream;
    instance.AsInstance()->m_hook = DeleteStream;
}

Value& ClassOf(Vm* vm, const char* name, Value& holder)
{
    vm->m_root.AsTable()->Get(vm->Shared().MakeString(std::string_view(name)), holder);
    return holder;
}

// Wraps a stream built in native code in an instance of the script's blob class, attaching it
// directly instead of going through BlobConstructor. The instance owns the stream from here on.
Value NewBlob(Vm* vm, BlobStream* stream)
{
    Value cls;
    ClassOf(vm, "blob", cls);
    Value instance;
    vm->CreateClassInstance(cls.AsClass(), instance);
    Attach(instance, stream);
    return instance;
}

// ---- stream methods

int32_t StreamReadBlob(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    int32_t size = vm->At(2).ToInt();
    if (size <= 0 || !vm->CheckSize(size))
        return vm->ThrowError(std::string("no data left to read"));
    // The buffer is sized by what is left, not by what was asked: at position 7 of 10, a request
    // for 5 allocates 3. A position past the end makes the difference negative, which the clamp
    // turns into 0, and the read then reports that no data is left.
    int64_t available = stream->Length() - stream->Tell();
    auto* blob = new BlobStream(
        static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(size, available))));
    // The blob gets its owning instance before the read, so the error return below releases it
    // along with `result`.
    Value result = NewBlob(vm, blob);
    size_t read = stream->Read(blob->Data(), static_cast<size_t>(blob->Length()));
    if (read == 0)
        return vm->ThrowError(std::string("no data left to read"));
    // A read can deliver fewer bytes than the length promised; trimming keeps unread filler out of
    // the script's blob.
    blob->Resize(read);
    vm->Push(result);
    return 1;
}

// Maps a format, given as a character code, to its width in bytes. readn and writen both rely on
// it to reject unknown formats, so their switches have no default: a new format needs a case here
// and in both of them, and no width may exceed their 8-byte buffers.
bool FormatSize(int32_t format, size_t& size)
{
    switch (format) {
    case 'i':
    case 'l':
    case 'f':
        size = 4;
        return true;
    case 's':
    case 'w':
        size = 2;
        return true;
    case 'c':
    case 'b':
        size = 1;
        return true;
    case 'd':
        size = 8;
        return true;
    default:
        return false;
    }
}

int32_t StreamReadN(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    int32_t format = vm->At(2).ToInt();
    size_t size;
    if (!FormatSize(format, size))
        return vm->ThrowError(std::string("invalid format"));
    unsigned char bytes[8] = {};
    // A value cut off by the end of the stream is an error, and the bytes already read are not put
    // back.
    if (stream->Read(bytes, size) != size)
        return vm->ThrowError(std::string("io error"));
    Value value;
    switch (format) {
    case 'i':
    case 'l': {
        int32_t v;
        // Copying the bytes avoids alignment and aliasing trouble; the value is taken in the byte
        // order of the machine. Scripts convert foreign data with the swap functions.
        std::memcpy(&v, bytes, 4);
        value = Value::Integer(v);
        break;
    }
    case 's': {
        // 's' is signed and 'w' unsigned: the bytes FF FF read as -1 with 's' and as 65535 with
        // 'w'.
        int16_t v;
        std::memcpy(&v, bytes, 2);
        value = Value::Integer(v);
        break;
    }
    case 'w': {
        uint16_t v;
        std::memcpy(&v, bytes, 2);
        value = Value::Integer(v);
        break;
    }
    case 'c':
        // 'c' is signed and 'b' unsigned: the byte FF reads as -1 here and as 255 below.
        value = Value::Integer(static_cast<int8_t>(bytes[0]));
        break;
    case 'b':
        value = Value::Integer(bytes[0]);
        break;
    case 'f': {
        float v;
        std::memcpy(&v, bytes, 4);
        value = Value::Float(v);
        break;
    }
    case 'd': {
        double v;
        std::memcpy(&v, bytes, 8);
        // Script numbers are stored as single floats, so a double read from a stream loses its
        // extra precision.
        value = Value::Float(static_cast<float>(v));
        break;
    }
    }
    vm->Push(value);
    return 1;
}

int32_t StreamWriteBlob(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    // Only blobs can be the source; a file is a stream too but fails the blob tag.
    auto* blob = static_cast<BlobStream*>(StreamOf(vm->At(2), &kBlobTag));
    if (!blob)
        return vm->ThrowError(std::string("invalid parameter"));
    // The whole blob is written from its first byte, whatever its own read position. A short write
    // is not an error: the script gets the count and must compare it.
    size_t written = stream->Write(blob->Data(), static_cast<size_t>(blob->Length()));
    vm->Push(Value::Integer(static_cast<int32_t>(written)));
    return 1;
}

int32_t StreamWriteN(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    // The number comes first and the format second, so the format sits in slot 3, unlike readn,
    // where it is in slot 2.
    const Value& number = vm->At(2);
    int32_t format = vm->At(3).ToInt();
    size_t size;
    if (!FormatSize(format, size))
        return vm->ThrowError(std::string("invalid format"));
    unsigned char bytes[8];
    switch (format) {
    case 'i':
    case 'l': {
        int32_t v = number.ToInt();
        std::memcpy(bytes, &v, 4);
        break;
    }
    case 's':
    case 'w': {
        // Only the low 16 bits are kept, so signed and unsigned formats share this case: -1 and
        // 65535 both write FF FF, and 70000 is written as 4464.
        uint16_t v = static_cast<uint16_t>(number.ToInt());
        std::memcpy(bytes, &v, 2);
        break;
    }
    case 'c':
    case 'b':
        bytes[0] = static_cast<unsigned char>(number.ToInt());
        break;
    case 'f': {
        float v = number.ToFloat();
        std::memcpy(bytes, &v, 4);
        break;
    }
    case 'd': {
        // Widens a value that is already a float: the file gets 8 bytes, but with single precision
        // only.
        double v = number.ToFloat();
        std::memcpy(bytes, &v, 8);
        break;
    }
    }
    if (stream->Write(bytes, size) != size)
        return vm->ThrowError(std::string("io error"));
    return 0;
}

int32_t StreamSeek(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    int32_t offset = vm->At(2).ToInt();
    // The origin is a character code and may be omitted, in which case the offset counts from the
    // beginning.
    int32_t origin = vm->GetTop() > 2 ? vm->At(3).ToInt() : 'b';
    Stream::Origin where;
    switch (origin) {
    case 'b':
        where = Stream::Origin::Begin;
        break;
    case 'c':
        where = Stream::Origin::Current;
        break;
    case 'e':
        where = Stream::Origin::End;
        break;
    default:
        return vm->ThrowError(std::string("invalid origin"));
    }
    // A failed seek is reported as -1, in the manner of C's fseek, and raises no script error;
    // only an unknown origin does.
    vm->Push(Value::Integer(stream->Seek(offset, where) ? 0 : -1));
    return 1;
}

int32_t StreamTell(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    vm->Push(Value::Integer(static_cast<int32_t>(stream->Tell())));
    return 1;
}

int32_t StreamLen(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    vm->Push(Value::Integer(static_cast<int32_t>(stream->Length())));
    return 1;
}

int32_t StreamEos(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    // The end is signalled by 1 and anything else by null, which scripts test as true and false.
    vm->Push(stream->AtEnd() ? Value::Integer(1) : Value());
    return 1;
}

int32_t StreamFlush(Vm* vm)
{
    Stream* stream = ThisStream(vm);
    if (!stream)
        return kNativeError;
    // Success is 1 and failure null, the same convention as eos; a failed flush does not raise.
    vm->Push(stream->Flush() ? Value::Integer(1) : Value());
    return 1;
}

// ---- blob

int32_t BlobConstructor(Vm* vm)
{
    if (!CanConstruct(vm, &kBlobTag))
        return kNativeError;
    // The size is optional; without it the blob starts empty.
    int32_t size = vm->GetTop() > 1 ? vm->At(2).ToInt() : 0;
    if (size < 0)
        return vm->ThrowError(std::string("cannot create blob with negative size"));
    // Checked before the allocation, so a script cannot make the host allocate more than its size
    // limit allows. The negative test has to come first because the size is cast to an unsigned
    // type below.
    if (!vm->CheckSize(size))
        return kNativeError;
    Attach(vm->At(1), new BlobStream(static_cast<size_t>(size)));
    return 0;
}

int32_t BlobResize(Vm* vm)
{
    BlobStream* blob = ThisBlob(vm);
    if (!blob)
        return kNativeError;
    int32_t size = vm->At(2).ToInt();
    if (size < 0)
        return vm->ThrowError(std::string("negative size"));
    // Growing an existing blob goes through the same limit as creating one; otherwise resize would
    // be a way around it.
    if (!vm->CheckSize(size))
        return kNativeError;
    blob->Resize(static_cast<size_t>(size));
    return 0;
}

// Reverses the bytes of each whole unit in place, over the entire blob and regardless of the read
// position. Leftover bytes stay as they are: with 7 bytes and a unit of 4, bytes 0 to 3 are
// reversed and 4 to 6 untouched. Adding the unit in the loop test, instead of subtracting it from
// the length, keeps a blob shorter than one unit from wrapping the unsigned arithmetic.
int32_t BlobSwap(Vm* vm, size_t unit)
{
    BlobStream* blob = ThisBlob(vm);
    if (!blob)
        return kNativeError;
    size_t length = static_cast<size_t>(blob->Length());
    for (size_t at = 0; at + unit <= length; at += unit)
        std::reverse(blob->Data() + at, blob->Data() + at + unit);
    return 0;
}

int32_t BlobSwap2(Vm* vm)
{
    return BlobSwap(vm, 2);
}

int32_t BlobSwap4(Vm* vm)
{
    return BlobSwap(vm, 4);
}

int32_t BlobIndexError(Vm* vm, const Value& key)
{
    return vm->ThrowError("the index '" + vm->PrintableKey(key) + "' does not exist");
}

int32_t BlobGet(Vm* vm)
{
    BlobStream* blob = ThisBlob(vm);
    if (!blob)
        return kNativeError;
    const Value& key = vm->At(2);
    // These tests are all that guards the raw access below. The type test must come first, since
    // the key can be a value of any type; negative indices do not count from the end.
    if (!key.IsNumber() || key.ToInt() < 0 || key.ToInt() >= blob->Length())
        return BlobIndexError(vm, key);
    vm->Push(Value::Integer(blob->Data()[key.ToInt()]));
    return 1;
}

int32_t BlobSet(Vm* vm)
{
    BlobStream* blob = ThisBlob(vm);
    if (!blob)
        return kNativeError;
    const Value& key = vm->At(2);
    // Elements take numbers only: anything else is a missing index, as a wrong key is.
    if (!key.IsNumber() || key.ToInt() < 0 || key.ToInt() >= blob->Length()
        || !vm->At(3).IsNumber())
        return BlobIndexError(vm, key);
    // Stores the low byte only: 300 becomes 44 and -1 becomes 255. No range error is raised.
    blob->Data()[key.ToInt()] = static_cast<uint8_t>(vm->At(3).ToInt() & 0xFF);
    return 0;
}

int32_t BlobNextI(Vm* vm)
{
    BlobStream* blob = ThisBlob(vm);
    if (!blob)
        return kNativeError;
    const Value& previous = vm->At(2);
    // Iteration step for foreach: null asks for the first index, and an index asks for the one
    // after it. A blob of 3 bytes goes null, 0, 1, 2 and then null, which ends the loop; an empty
    // blob returns null at once.
    int32_t next = previous.IsNull() ? 0 : previous.ToInt() + 1;
    vm->Push(next < blob->Length() ? Value::Integer(next) : Value());
    return 1;
}

int32_t BlobTypeOf(Vm* vm)
{
    vm->Push(vm->Shared().MakeString(std::string_view("blob")));
    return 1;
}

int32_t BlobCloned(Vm* vm)
{
    // Runs with the new clone as `this` and the original as argument. The clone must not have a
    // stream yet: sharing the original's pointer would make both instances delete it, so the bytes
    // are copied into a stream of its own.
    if (!CanConstruct(vm, &kBlobTag))
        return kNativeError;
    auto* source = static_cast<BlobStream*>(StreamOf(vm->At(2), &kBlobTag));
    // If the original has no live stream, the clone becomes an empty blob. Only the contents are
    // copied, not the original's read position.
    auto* copy = new BlobStream(source ? static_cast<size_t>(source->Length()) : 0);
    // The length test avoids calling memcpy for an empty blob, whose data pointer may be null;
    // memcpy requires valid pointers even for zero bytes.
    if (source && source->Length() > 0)
        std::memcpy(copy->Data(), source->Data(), static_cast<size_t>(source->Length()));
    Attach(vm->At(1), copy);
    return 0;
}

// ---- file

int32_t FileConstructor(Vm* vm)
{
    if (!CanConstruct(vm, &kFileTag))
        return kNativeError;
    // The constructor is registered without a type mask, so the types are tested here before
    // AsString is used.
    if (!vm->At(2).Is(Type::String) || !vm->At(3).Is(Type::String))
        return vm->ThrowError(std::string("wrong parameter"));
    std::string path = ToNarrow(vm->At(2).AsString()->View());
    std::string mode = ToNarrow(vm->At(3).AsString()->View());
    // The mode string goes to fopen as the script wrote it, so its meaning, including text or
    // binary, is that of the C library.
    std::FILE* file = std::fopen(path.c_str(), mode.c_str());
    if (!file)
        return vm->ThrowError(std::string("cannot open file"));
    // The flag is true for files opened here and false for the process's standard streams in
    // NewStandardFile.
    Attach(vm->At(1), new FileStream(file, true));
    return 0;
}

int32_t FileTypeOf(Vm* vm)
{
    vm->Push(vm->Shared().MakeString(std::string_view("file")));
    return 1;
}

// ---- casts

int32_t CastFloatToInt(Vm* vm)
{
    // Reinterprets the bits and does not convert the number: 1.0 gives 0x3F800000, which is
    // 1065353216. An integer argument is turned into a float first.
    float value = vm->At(2).ToFloat();
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    vm->Push(Value::Integer(bits));
    return 1;
}

int32_t CastIntToFloat(Vm* vm)
{
    // Inverse of castf2i: 1065353216 gives 1.0.
    int32_t bits = vm->At(2).ToInt();
    float value;
    std::memcpy(&value, &bits, 4);
    vm->Push(Value::Float(value));
    return 1;
}

// Shifts the sign-extended 16-bit value: the high byte keeps the bits above it (0x1234 gives
// 0x123412), which is what scripts have always received.
int32_t Swap2(Vm* vm)
{
    int32_t value = static_cast<int16_t>(vm->At(2).ToInt());
    // The shift is done on an unsigned value because shifting a negative one left is not defined
    // in older C++ standards. For 0x80FF the sign-extended value is 0xFFFF80FF, and the result
    // 0xFF80FF80.
    uint32_t shifted = static_cast<uint32_t>(value) << 8;
    vm->Push(
        Value::Integer(static_cast<int32_t>(shifted | static_cast<uint32_t>((value >> 8) & 0xFF))));
    return 1;
}

// Each term moves one byte to its mirrored place: 0x12345678 gives 0x12, 0x3400, 0x560000 and
// 0x78000000, together 0x78563412. The unsigned type makes the right shifts fill with zeros.
uint32_t SwapBytes(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

int32_t Swap4(Vm* vm)
{
    vm->Push(
        Value::Integer(static_cast<int32_t>(SwapBytes(static_cast<uint32_t>(vm->At(2).ToInt())))));
    return 1;
}

int32_t SwapFloat(Vm* vm)
{
    float value = vm->At(2).ToFloat();
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // The swap is done on the integer copy of the bits; converting the number itself would change
    // its value.
    bits = SwapBytes(bits);
    std::memcpy(&value, &bits, 4);
    vm->Push(Value::Float(value));
    return 1;
}

// Creates the instance without the file constructor, which would want a path and a mode, and
// attaches a stream over an already open handle.
Value NewStandardFile(Vm& vm, const Value& fileClass, std::FILE* file)
{
    Value instance;
    vm.CreateClassInstance(fileClass.AsClass(), instance);
    Attach(instance, new FileStream(file, false));
    return instance;
}

} // namespace

void RegisterBlobLibrary(Vm& vm)
{
    // Counts include `this`, and a negative count is a minimum: seek takes -2 because its origin
    // is optional. Blob and file inherit these methods, which is why they check the stream tag and
    // not a narrower one.
    static const NativeEntry kStream[] = {
        { "readblob", StreamReadBlob, 2, "xn" },
        { "readn", StreamReadN, 2, "xn" },
        { "writeblob", StreamWriteBlob, -2, "xx" },
        { "writen", StreamWriteN, 3, "xnn" },
        { "seek", StreamSeek, -2, "xnn" },
        { "tell", StreamTell, 1, "x" },
        { "len", StreamLen, 1, "x" },
        { "eos", StreamEos, 1, "x" },
        { "flush", StreamFlush, 1, "x" },
    };
    static const NativeEntry kBlob[] = {
        { "constructor", BlobConstructor, -1, "xn" },
        { "resize", BlobResize, 2, "xn" },
        { "swap2", BlobSwap2, 1, "x" },
        { "swap4", BlobSwap4, 1, "x" },
        { "_set", BlobSet, 3, "xn" },
        { "_get", BlobGet, 2, "x." },
        { "_typeof", BlobTypeOf, 1, "x" },
        { "_nexti", BlobNextI, 2, "x" },
        { "_cloned", BlobCloned, 2, "xx" },
    };
    static const NativeEntry kCasts[] = {
        { "castf2i", CastFloatToInt, 2, ".n" },
        { "casti2f", CastIntToFloat, 2, ".n" },
        { "swap2", Swap2, 2, ".n" },
        { "swap4", Swap4, 2, ".n" },
        { "swapfloat", SwapFloat, 2, ".n" },
    };
    Table* root = vm.m_root.AsTable();
    SharedState& shared = vm.Shared();
    // The stream class is made first because blob names it as its base. Its table has no
    // constructor, so a plain stream instance never gets a native stream and its methods report an
    // invalid type tag.
    Value stream = MakeNativeClass(vm, nullptr, &kStreamTag, kStream, std::size(kStream));
    root->Set(shared.MakeString(std::string_view("stream")), stream);
    root->Set(shared.MakeString(std::string_view("blob")),
        MakeNativeClass(vm, stream.AsClass(), &kBlobTag, kBlob, std::size(kBlob)));
    RegisterFunctions(vm, root, kCasts, std::size(kCasts));
}

void RegisterIoLibrary(Vm& vm)
{
    static const NativeEntry kFile[] = {
        { "constructor", FileConstructor, 3, nullptr },
        { "_typeof", FileTypeOf, 1, "x" },
    };
    Table* root = vm.m_root.AsTable();
    SharedState& shared = vm.Shared();
    Value stream;
    root->Get(shared.MakeString(std::string_view("stream")), stream);
    // Files are streams: without the stream class they would have none of its methods.
    if (!stream.Is(Type::Class)) {
        // Covers a host that registers only this library; the lookup is repeated because the call
        // has just put the class into the root table.
        RegisterBlobLibrary(vm);
        root->Get(shared.MakeString(std::string_view("stream")), stream);
    }
    Value file = MakeNativeClass(vm, stream.Is(Type::Class) ? stream.AsClass() : nullptr, &kFileTag,
        kFile, std::size(kFile));
    root->Set(shared.MakeString(std::string_view("file")), file);
    // The three standard streams are ordinary file instances, so they need the finished file class
    // and offer scripts the same inherited methods.
    root->Set(shared.MakeString(std::string_view("stdout")), NewStandardFile(vm, file, stdout));
    root->Set(shared.MakeString(std::string_view("stdin")), NewStandardFile(vm, file, stdin));
    root->Set(shared.MakeString(std::string_view("stderr")), NewStandardFile(vm, file, stderr));
    RegisterIoFunctions(vm);
}

} // namespace squirrel
