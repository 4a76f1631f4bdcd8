// The platform layer is a static library; this translation unit keeps it non-empty while it
// holds only headers.
namespace lockwren::platform {
int layerMarker()
{
    return 0;
}
} // namespace lockwren::platform
