/* Linked into every executable of the sanitizer build only.

   Some libraries we load indirectly allocate a little on start-up and are
   unloaded again before exit: the Vulkan loader tries every installed driver
   (Intel, Radeon, VirtIO, ...) and closes the ones that find no device, and
   Mesa's EGL does the same with its platforms. LeakSanitizer then reports
   those blocks as leaks from an "<unknown module>", which no suppression can
   name. Keeping every library loaded until exit leaves the blocks reachable
   from their libraries' globals, as they would have been had the library
   stayed, and the leak check sees only real leaks. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
