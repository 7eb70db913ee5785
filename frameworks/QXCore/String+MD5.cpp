/*
 * Hashes a text with one OpenSSL call and writes each digest byte as two hex digits, high half
 * first, so MD5's 16 bytes become 32 characters.
 */
#include <QXCore/String+MD5.h>

#include <openssl/evp.h>

std::string md5Digest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}
