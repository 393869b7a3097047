# Start-up on a huge-page heap. Where the kernel gives transparent huge
# pages on request and glibc can ask for them for its heap, the shell starts
# itself once more with glibc.malloc.hugetlb=1: its heap then lies on huge
# pages, while the script sees the environment as it was given. A user's
# own setting of that tunable is kept, and nothing restarts. Under a
# sanitizer's allocator the tunable does nothing and the shell does not
# restart: only the environment is looked at there.
set probe {
  set f [open /proc/self/smaps]
  set huge 0
  foreach line [split [read $f] \n] {
    if {[regexp {^VmFlags:.* hg( |$)} $line]} { set huge 1 }
  }
  close $f
  puts "  GLIBC_TUNABLES: [expr {[info exists env(GLIBC_TUNABLES)] ? "\"$env(GLIBC_TUNABLES)\"" : "unset"}]"
  puts "  restart mark left: [info exists env(VELMAR_HEAP_RESTARTED)]"
  puts "  heap on huge pages: $huge"
}
set f [open probe.tcl w]
puts $f $probe
close $f

# Whether this machine offers what the restart needs.
set offered 0
if {![catch {open /sys/kernel/mm/transparent_hugepage/enabled} f]} {
  set offered [string match {*\[madvise\]*} [read $f]]
  close $f
}
if {$offered && !([catch {exec getconf GNU_LIBC_VERSION} v] == 0
                  && [regexp {glibc (\d+)\.(\d+)} $v -> major minor]
                  && ($major > 2 || ($major == 2 && $minor >= 35)))} {
  set offered 0
}

set f [open /proc/self/maps]
set sanitized [regexp {libasan} [read $f]]
close $f

set exe [info nameofexecutable]
foreach {case setting huge} {
  "no tunables"               {-u GLIBC_TUNABLES}                      1
  "other tunables"            {GLIBC_TUNABLES=glibc.malloc.check=0}    1
  "empty tunables"            {GLIBC_TUNABLES=}                        1
  "the user's own choice"     {GLIBC_TUNABLES=glibc.malloc.hugetlb=0}  0
} {
  puts "$case:"
  set out [exec env -u VELMAR_HEAP_RESTARTED {*}$setting $exe probe.tcl]
  regexp {heap on huge pages: (\d)} $out -> seen
  regsub {heap on huge pages: \d} $out "heap on huge pages as expected:\
      [expr {$sanitized || $seen == ($huge && $offered)}]" out
  puts $out
}
