// How a command tail splits into options. The option reader reads the
// options from it, and the platforms find in it the /F value that the watched
// name came from: both split it here, so that they always agree. Pure, for
// bytes and for the wide characters of a Windows command line.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// The tail up to its first CR or NUL: what follows is never read.
template <typename Text>
Text TailUpToItsEnd(const Text& tail) {
  size_t stop = 0;
  while (stop < tail.size() && tail[stop] != '\r' && tail[stop] != '\0') ++stop;
  return tail.substr(0, stop);
}

// Appends the next token of text to token; position is 1-based and is left
// on the separator that ended the token, or on length + 1.
template <typename Text>
void NextToken(const Text& text, int32_t& position, int32_t length, const std::type_identity_t<Text>& separator,
               Text& token) {
  const size_t width = separator.size();
  // The separator-long piece of text at a position, empty past the end.
  auto piece_at = [&](int32_t at) {
    if (at < 1 || static_cast<size_t>(at) > text.size()) return Text();
    return text.substr(static_cast<size_t>(at - 1), width);
  };
  while (piece_at(position) == separator && position <= length) ++position;
  position += static_cast<int32_t>(width) - 1;
  while (piece_at(position) != separator && position <= length) {
    if (static_cast<size_t>(position) <= text.size()) token.push_back(text[static_cast<size_t>(position - 1)]);
    ++position;
  }
}

// The blank-separated tokens of tail, in order. Blanks before a token are
// skipped; two or more blanks at the very end give one last, empty token.
template <typename Text>
std::vector<Text> OptionTokens(const Text& tail) {
  const Text separator(1, typename Text::value_type(' '));
  const int32_t length = static_cast<int32_t>(tail.size());
  std::vector<Text> tokens;
  for (int32_t i = 1; i <= length; ++i) {
    tokens.emplace_back();
    NextToken(tail, i, length, separator, tokens.back());
  }
  return tokens;
}
