// A testbench that counts its own clock edges, for Icarus Verilog and Verilator. It dumps a clock
// with a reset held over several edges, a divided clock under an escaped name, two instances of
// one module (so two scopes named alike, each with a `clk`), and vectors and text beside them,
// then prints what it counted:
//   edges=E  rising edges of clk after the dump began
//   count=C  the value of an asynchronously reset counter of clk at the end: rising edges since
//            the reset was last released
//   slow=S   rising edges of the divided clock after the dump began
// Knobs (defines): TIMESCALE, HALF (half a clock period, in time units), START (when the clock
// and the reset begin, in time units; half of HALF if not defined), DUMP_AT (when $dumpvars runs;
// from the start if not defined), DUMPFILE.
`ifndef TIMESCALE
`define TIMESCALE 1ps/1ps
`endif
`ifndef HALF
`define HALF 3333
`endif
`ifndef START
`define START (`HALF / 2)
`endif
`ifdef DUMP_AT
`define DUMP_FROM `DUMP_AT
`else
`define DUMP_FROM 0
`endif
`ifndef DUMPFILE
`define DUMPFILE "dump.vcd"
`endif
`timescale `TIMESCALE

module counter(input clk, input rst, output reg [31:0] count);
  always @(posedge clk or posedge rst)
    if (rst) count <= 0;
    else count <= count + 1;
endmodule

module unit(input clk, input rst, output [31:0] count);
  counter core(.clk(clk), .rst(rst), .count(count));
endmodule

module tb;
`ifdef VERILATOR
  // Two-state: no x or z to start from.
  reg clk = 0;
  reg rst = 0;
  reg [7:0] data = 0;
`else
  reg clk = 1'bx;
  reg rst = 1'bz;
  reg [7:0] data = 8'hxx;
`endif
  reg \slow.clk = 0;
  reg [8*5:1] text = "idle";
  wire [31:0] count_a, count_b;
  integer edges = 0, slow = 0;

  unit a(.clk(clk), .rst(rst), .count(count_a));
  unit b(.clk(\slow.clk ), .rst(1'b0), .count(count_b));

  always @(posedge clk) if ($time > `DUMP_FROM) edges = edges + 1;
  always @(posedge \slow.clk ) if ($time > `DUMP_FROM) slow = slow + 1;
  always @(posedge clk) \slow.clk <= ~\slow.clk ;

  task toggle(input integer times);
    repeat (times) begin
      #(`HALF) clk = ~clk;
      data = data + 1;
    end
  endtask

  initial begin
    $dumpfile(`DUMPFILE);
`ifdef DUMP_AT
    #(`DUMP_AT);
`endif
    $dumpvars(0, tb);
  end

  initial begin
    #(`START) clk = 0;
    rst = 1;
    text = "reset";
    toggle(9);  // held over four rising edges, released between two
    #(`HALF / 2) rst = 0;
    text = "run";
    toggle(31);
    #(`HALF / 2) rst = 1;  // a pulse held over two rising edges
    toggle(4);
    #(`HALF / 2) rst = 0;
    toggle(25);
    #(`HALF * 4);
    $display("edges=%0d count=%0d slow=%0d", edges, count_a, slow);
    $finish;
  end
endmodule
