-- A testbench that counts its own clock edges, for GHDL: the same schedule as edges_tb.v. It
-- dumps a clock starting 'U' with a reset starting 'X' and held over several edges, a divided
-- clock under an extended identifier, two instances of one entity (two scopes named alike, each
-- with a clk), and vectors, integers and an enumeration beside them, then reports:
--   edges=E  rising edges of clk
--   count=C  an asynchronously reset counter of clk at the end: rising edges since the reset was
--            last released
--   slow=S   rising edges of the divided clock
-- Generic: half, half a clock period.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity counter is
  port (clk, rst : in std_logic; count : out natural);
end entity;

architecture rtl of counter is
  signal n : natural := 0;
begin
  process (clk, rst)
  begin
    if rst = '1' then
      n <= 0;
    elsif rising_edge(clk) then
      n <= n + 1;
    end if;
  end process;
  count <= n;
end architecture;

library ieee;
use ieee.std_logic_1164.all;

entity unit is
  port (clk, rst : in std_logic; count : out natural);
end entity;

architecture rtl of unit is
begin
  core : entity work.counter port map (clk => clk, rst => rst, count => count);
end architecture;

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity edges_tb is
  -- start: when the clock and the reset begin, on a sample of its own at 1 GHz.
  generic (half : time := 3333 ps; start : time := 1666 ps);
end entity;

architecture sim of edges_tb is
  type phase_t is (idle, resetting, running);
  signal clk : std_logic;  -- 'U' until the clock starts
  signal rst : std_logic := 'X';
  signal \slow.clk\ : std_logic := '0';
  signal data : std_logic_vector(7 downto 0) := (others => 'U');
  signal phase : phase_t := idle;
  signal count_a, count_b : natural;
  signal edges, slow : natural := 0;
  signal never : std_logic := '0';
begin
  a : entity work.unit port map (clk => clk, rst => rst, count => count_a);
  b : entity work.unit port map (clk => \slow.clk\, rst => never, count => count_b);

  process (clk)
  begin
    if rising_edge(clk) then
      edges <= edges + 1;
      \slow.clk\ <= not \slow.clk\;
    end if;
  end process;

  process (\slow.clk\)
  begin
    if rising_edge(\slow.clk\) then
      slow <= slow + 1;
    end if;
  end process;

  process
    procedure toggle(times : natural) is
    begin
      for i in 1 to times loop
        wait for half;
        clk <= not clk;
        data <= std_logic_vector(unsigned(data) + 1) when data(0) /= 'U' else x"00";
      end loop;
    end procedure;
  begin
    wait for start;
    clk <= '0';
    rst <= '1';
    phase <= resetting;
    toggle(9);  -- held over four rising edges, released between two
    wait for half / 2;
    rst <= '0';
    phase <= running;
    toggle(31);
    wait for half / 2;
    rst <= '1';  -- a pulse held over two rising edges
    toggle(4);
    wait for half / 2;
    rst <= '0';
    toggle(25);
    wait for half * 4;
    report "edges=" & integer'image(edges) & " count=" & integer'image(count_a) & " slow=" &
      integer'image(slow);
    wait;
  end process;
end architecture;
