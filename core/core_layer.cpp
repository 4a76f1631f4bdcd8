// Keeps the core library non-empty while a layer holds only headers.
namespace lockwren::core {
int layerMarker()
{
    return 0;
}
} // namespace lockwren::core
