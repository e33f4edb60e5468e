# Draws the benchmark's throughputs as bench/throughput.svg: on the left tolvane, dd, the C
# loop and cp copying a file in memory (tmpfs), by block size; on the right, when the disk
# was timed, tolvane against dd conv=fdatasync onto ext4. Below them, when the sticks were
# timed (bench/sticks.sh), each copier from one slow stick to another as a ratio to the
# slower stick alone, and each way of finishing a copy cut off at 90% as a ratio to the
# missing part alone. bench/run.sh writes the figures (bench/throughput-tmpfs.dat,
# bench/throughput-ext4.dat, bench/sticks.dat, bench/resume.dat) and runs this; to redraw
# from the figures in the tree, from the top of the tree:
#
#   gnuplot bench/throughput.gp

tmpfs = 'bench/throughput-tmpfs.dat'
ext4 = 'bench/throughput-ext4.dat'
sticks = 'bench/sticks.dat'
resume = 'bench/resume.dat'
with_disk = system('test -f ' . ext4 . ' && echo 1 || echo 0') + 0
with_sticks = system('test -f ' . sticks . ' -a -f ' . resume . ' && echo 1 || echo 0') + 0
# The first comment line of each file says when and how it was measured.
# A file's note under its panel's title, smaller, broken before the medians so that it fits.
cut(t) = strstrt(t, ', medians')
small(t) = cut(t) ? '{/*0.8 ' . t[1:cut(t) - 1] . "}\n{/*0.8 " . t[cut(t) + 2:] . '}' : '{/*0.8 ' . t . '}'
note(file) = small(system('head -n 1 ' . file . ' | cut -c 3-'))
# A bar's name from the file, a word a line, so that the names of neighbouring bars never meet.
bar_name(name) = strstrt(name, ' ') ? name[1:strstrt(name, ' ') - 1] . "\n" . bar_name(name[strstrt(name, ' ') + 1:]) : name

set terminal svg size (with_disk || with_sticks ? 960 : 640), (with_sticks ? 960 : 480) \
    font 'sans,12' background '#ffffff'
set output 'bench/throughput.svg'
set encoding utf8
set key top left box opaque
set grid ytics lc '#dddddd'
set border 3
set tics nomirror
set ylabel 'MiB/s (higher is faster)'
set yrange [0:*]

if (with_sticks) { set multiplot layout 2, 2 } else { if (with_disk) { set multiplot layout 1, 2 } }

set title "Copying a file in memory (tmpfs)\n" . note(tmpfs)
# Room above the lines for the key.
set offsets 0, 0, graph 0.45, 0
set xlabel 'block size'
set logscale x 2
set xrange [2048:8388608]
plot tmpfs using 1:3:xtic(2) with linespoints lw 2 pt 7 lc '#1f77b4' title 'tolvane', \
     tmpfs using 1:5 with linespoints lw 2 pt 5 dt 2 lc '#555555' title 'C loop (the same calls)', \
     tmpfs using 1:4 with linespoints lw 2 pt 9 lc '#ff7f0e' title 'dd', \
     tmpfs using 1:6 with lines lw 2 dt 3 lc '#2ca02c' title 'cp (one copy\_file\_range)'

set offsets 0, 0, 0, 0
if (with_disk) {
  unset logscale x
  unset key
  set xrange [-0.6:1.6]
  set title "Onto ext4, waiting for the device\n" . note(ext4)
  set xlabel ''
  set style fill solid 0.8 border -1
  set boxwidth 0.6
  plot ext4 using 0:2:($0 == 0 ? 0x1f77b4 : 0xff7f0e):xtic(1) with boxes lc rgb variable notitle, \
       ext4 using 0:2:(sprintf('%.0f', $2)) with labels offset 0, 0.8 notitle
}
if (with_sticks && !with_disk) {
  set multiplot next
}

# The ratios of the copiers' times to their limit (1, the dashed line); the lines of the
# limit's own parts, the first two of each file, are left out of the bars (every ::2, which numbers the rest from 0).
if (with_sticks) {
  unset logscale x
  unset key
  set xlabel ''
  set ylabel 'time / limit (lower is faster)'
  set style fill solid 0.8 border -1
  set boxwidth 0.6
  set xtics font ',10'
  set bmargin 5  # the bars' names take up to three lines
  set xrange [-0.6:3.6]
  set yrange [0:*]
  set arrow 1 from -0.6, 1 to 3.6, 1 nohead dt 2 lc '#555555' front
  set title "Stick to stick, to the slower stick alone\n" . note(sticks)
  plot sticks every ::2 using ($0):3:($0 == 0 ? 0x1f77b4 : 0xff7f0e):xtic(bar_name(strcol(1))) with boxes lc rgb variable notitle, \
       sticks every ::2 using ($0):3:(sprintf('%.2f', $3)) with labels offset 0, 0.8 notitle
  set xrange [-0.6:2.6]
  set arrow 1 from -0.6, 1 to 2.6, 1 nohead dt 2 lc '#555555' front
  set title "Resumed at 90%, to the missing part alone\n" . note(resume)
  plot resume every ::2 using ($0):3:($0 == 0 ? 0x1f77b4 : 0xff7f0e):xtic(bar_name(strcol(1))) with boxes lc rgb variable notitle, \
       resume every ::2 using ($0):3:(sprintf('%.1f', $3)) with labels offset 0, 0.8 notitle
}
if (with_disk || with_sticks) { unset multiplot }
