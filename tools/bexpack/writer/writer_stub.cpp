// Keeps the writer library non-empty until its first real source lands.
namespace bexwriter_detail { int placeholder; }
