/*
 * Decides from a file's own bytes whether it may go to the dynamic loader, without mapping it or
 * running its code. checkModuleFile opens and reads the file, covers and readAt do its range
 * arithmetic and reads, and machineName and typeName word the refusals. The checks run in an order
 * the later ones rely on: file kind, ELF identity, full header, program headers, segments, section
 * headers. The first that fails ends the check with its reason.
 */
#include "modules/ModuleFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace corvena {

namespace {

constexpr bool k64 = sizeof(void*) == 8;
using Ehdr = std::conditional_t<k64, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<k64, Elf64_Phdr, Elf32_Phdr>;
constexpr unsigned char kClass = k64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// The machine this code was built for; 0 when unknown here (the machine is then not checked,
// and the loader has the last word).
constexpr int kMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__i386__)
    EM_386;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#elif defined(__powerpc64__)
    // Tested before __powerpc__, which 64-bit PowerPC compilers define as well.
    EM_PPC64;
#elif defined(__powerpc__)
    EM_PPC;
#elif defined(__s390__)
    EM_S390;
#elif defined(__mips__)
    EM_MIPS;
#else
    0;
#endif

std::string machineName(int machine) {
    switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "x86 (32-bit)";
    case EM_AARCH64: return "AArch64";
    case EM_ARM: return "ARM (32-bit)";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "PowerPC 64";
    case EM_PPC: return "PowerPC";
    case EM_S390: return "S/390";
    case EM_MIPS: return "MIPS";
    case 258: return "LoongArch";
    default: return fmt::format("machine {}", machine);
    }
}

// ET_DYN has no case because checkModuleFile asks only about files that are not of that type.
std::string typeName(int type) {
    switch (type) {
    case ET_REL: return "a relocatable object file (.o)";
    case ET_EXEC: return "an executable";
    case ET_CORE: return "a core dump";
    default: return fmt::format("an ELF file of type {}", type);
    }
}

// Whether count items of size from offset lie within length bytes (no overflow).
bool covers(std::uint64_t length, std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    // With offset at most length, length - offset cannot wrap below zero, and dividing instead of
    // multiplying keeps count * size from overflowing. For length 100, offset 40 and size 20 the
    // quotient is 3: three items fit, four do not.
    if (offset > length) return false;
    if (size != 0 && count > (length - offset) / size) return false;
    return true;
}

bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before size bytes were read, which fails just like a read
        // error. A short but positive read goes round again for the rest.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Closes the file on whichever return checkModuleFile takes. Keep one owner: a copy would close
// the same number twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool checkModuleFile(const std::string& path, Error* error) {
    const auto refuse = [&](std::string reason) {
        if (error) *error = Error{ErrorKind::Module, path, {}, std::move(reason)};
        return false;
    };
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so that it gets as far as the
    // regular-file check and is refused there.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) {
        // Kept at once, since building the message may change errno.
        const int why = errno;
        if (why == ELOOP) return refuse("not a loadable module: a symlink loop");
        if (why == ENOENT) return refuse("no such module file");
        return refuse(fmt::format("cannot read the module: {}", std::strerror(why)));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return refuse(fmt::format("cannot read the module: {}", std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return refuse("not a loadable module: not a regular file");
    const auto length = static_cast<std::uint64_t>(st.st_size);

    Ehdr header{};
    // Only the identity bytes are read first: they lie the same way in both ELF classes, while the
    // size and layout of the rest depend on the class they state.
    if (length < EI_NIDENT || !readAt(file.fd, header.e_ident, EI_NIDENT, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return refuse("not a loadable module: not an ELF file");
    if (header.e_ident[EI_CLASS] != kClass)
        return refuse(fmt::format("not a loadable module: a {}-bit ELF file, this machine takes {}-bit modules",
                                  header.e_ident[EI_CLASS] == ELFCLASS32 ? 32 : header.e_ident[EI_CLASS] == ELFCLASS64 ? 64 : 0,
                                  k64 ? 64 : 32));
    // Must come before any field wider than a byte is used: in the other byte order, machine 62
    // would read as 15872.
    if (header.e_ident[EI_DATA] != kByteOrder)
        return refuse("not a loadable module: an ELF file of the other byte order than this machine's");
    if (length < sizeof header || !readAt(file.fd, &header, sizeof header, 0))
        return refuse(fmt::format("not a loadable module: cut short ({} bytes, less than an ELF header)", length));
    if (kMachine != 0 && header.e_machine != kMachine)
        return refuse(fmt::format("not a loadable module: built for {}, this machine is {}", machineName(header.e_machine),
                                  machineName(kMachine)));
    // Position-independent executables are ET_DYN too, so they pass here and the loader decides
    // about them.
    if (header.e_type != ET_DYN)
        return refuse(fmt::format("not a loadable module: {}, not a shared object", typeName(header.e_type)));
    // The table is read in one block into Phdr items, so its entry size has to match exactly.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Phdr))
        return refuse("not a loadable module: its ELF header has no valid program headers");

    const auto cutShort = [&](std::uint64_t needed) {
        return refuse(fmt::format("not a loadable module: cut short ({} bytes, its headers need {})", length, needed));
    };
    if (!covers(length, header.e_phoff, header.e_phnum, sizeof(Phdr)))
        return cutShort(std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * sizeof(Phdr));
    std::vector<Phdr> programs(header.e_phnum);
    if (!readAt(file.fd, programs.data(), programs.size() * sizeof(Phdr), header.e_phoff))
        return refuse(fmt::format("cannot read the module: {}", std::strerror(errno)));
    for (const auto& p : programs) {
        if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC && p.p_type != PT_INTERP) continue;
        // p_filesz counts, not p_memsz: memory beyond the file's part is zero-filled and needs no
        // bytes. Offset 4096 with filesz 512 and memsz 8192 needs a file of 4608 bytes.
        if (!covers(length, p.p_offset, 1, p.p_filesz)) return cutShort(std::uint64_t{p.p_offset} + p.p_filesz);
    }
    // An offset of 0 means there is no section table. Linkers usually put the table near the end,
    // so this often notices a lost tail that the segments do not reach.
    if (header.e_shoff != 0 && !covers(length, header.e_shoff, header.e_shnum, header.e_shentsize))
        return cutShort(std::uint64_t{header.e_shoff} + std::uint64_t{header.e_shnum} * header.e_shentsize);
    return true;
}

}  // namespace corvena
