<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DRV_Uart</name>
    <message>
        <location filename="../../core/drivers/uart/drv_uart.cpp" line="+203"/>
        <source>unknown error</source>
        <translation>unknown error</translation>
    </message>
</context>
<context>
    <name>FrameView</name>
    <message>
        <location filename="../framemodel.cpp" line="+20"/>
        <source>DAC %1, 通道 %2</source>
        <translation>DAC %1, channel %2</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>DAC %1</source>
        <translation>DAC %1</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>正确</source>
        <translation>good</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>头校验和</source>
        <translation>header sum</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>帧校验和</source>
        <translation>frame sum</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>错误: %1</source>
        <translation>wrong: %1</translation>
    </message>
    <message>
        <location filename="../frameview.cpp" line="+136"/>
        <source>记录文件 (*.txt);;所有文件 (*)</source>
        <translation>Recording files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>所有记录</source>
        <translation>All records</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>其他接收</source>
        <translation>Other received</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>无效行</source>
        <translation>Not a record</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>帧查看</source>
        <translation>Frame view</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>本次会话</source>
        <translation>This session</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>打开记录文件…</source>
        <translation>Open recording file…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>只看有错的</source>
        <translation>Failed only</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>停止读取</source>
        <translation>Stop reading</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>无法读取 %1</source>
        <translation>Cannot read %1</translation>
    </message>
    <message numerus="yes">
        <location line="+83"/>
        <source>%n 条记录</source>
        <translation>
            <numerusform>%n record</numerusform>
            <numerusform>%n records</numerusform>
        </translation>
    </message>
    <message>
        <location line="+2"/>
        <source>显示 %1 / %2</source>
        <translation>Showing %1 of %2</translation>
    </message>
    <message>
        <location line="+2"/>
        <source> (读取已停止)</source>
        <translation> (reading stopped)</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>记录 %1</source>
        <translation>Record %1</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>载入表格</source>
        <translation>Load into table</translation>
    </message>
    <message>
        <location filename="../framemodel.cpp" line="+46"/>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>分组/参数</source>
        <translation>Selectors</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>计数</source>
        <translation>Counter</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>校验</source>
        <translation>Checks</translation>
    </message>
    <message numerus="yes">
        <location filename="../frameview.cpp" line="-130"/>
        <source>本次会话: %n 个记录文件</source>
        <translation>
            <numerusform>This session: %n recording file</numerusform>
            <numerusform>This session: %n recording files</numerusform>
        </translation>
    </message>
    <message>
        <location line="+58"/>
        <source>无法读取: %1</source>
        <translation>Cannot read: %1</translation>
    </message>
    <message>
        <location filename="../framemodel.cpp" line="+319"/>
        <source>无效行: %1</source>
        <translation>Not a record: %1</translation>
    </message>
    <message numerus="yes">
        <location line="-361"/>
        <source> (之前缺少 %n 帧)</source>
        <translation>
            <numerusform> (%n frame missing before)</numerusform>
            <numerusform> (%n frames missing before)</numerusform>
        </translation>
    </message>
    <message>
        <location line="-2"/>
        <source> (未发送: 写入失败)</source>
        <translation> (not sent: the write failed)</translation>
    </message>
    <message numerus="yes">
        <location line="+353"/>
        <location line="+42"/>
        <source> … (共 %n 字节)</source>
        <translation>
            <numerusform> … (%n byte in all)</numerusform>
            <numerusform> … (%n bytes in all)</numerusform>
        </translation>
    </message>
    <message>
        <location line="-5"/>
        <location filename="../frameview.cpp" line="-80"/>
        <source>寄存器回复</source>
        <translation>register reply</translation>
    </message>
    <message numerus="yes">
        <location line="+11"/>
        <source>接收 %n 字节</source>
        <translation>
            <numerusform>received %n byte</numerusform>
            <numerusform>received %n bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LogPane</name>
    <message>
        <location filename="../logpane/logpane.cpp" line="+47"/>
        <source>（较早的 %1 行已从日志窗口移除，没有日志文件）</source>
        <translation>(%1 earlier lines removed from the log window; no log file)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>（较早的 %1 行已从日志窗口移除，全部日志在 %2）</source>
        <translation>(%1 earlier lines removed from the log window; the whole log is in %2)</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../mainwindow.ui" line="+14"/>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>SPI配置区</source>
        <translation>SPI configuration</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>SPI设备列表:</source>
        <translation>SPI devices:</translation>
    </message>
    <message>
        <location line="+26"/>
        <location line="+327"/>
        <source>刷新设备列表</source>
        <translation>Refresh devices</translation>
    </message>
    <message>
        <location line="-317"/>
        <location line="+327"/>
        <source>关闭设备</source>
        <translation>Close device</translation>
    </message>
    <message>
        <location line="-320"/>
        <location line="+327"/>
        <source>打开设备</source>
        <translation>Open device</translation>
    </message>
    <message>
        <location line="-283"/>
        <source>模式:</source>
        <translation>Mode:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>模式0</source>
        <translation>Mode 0</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>模式1</source>
        <translation>Mode 1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>模式2</source>
        <translation>Mode 2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>模式3</source>
        <translation>Mode 3</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>时钟频率:</source>
        <translation>Clock:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>60MHz</source>
        <translation>60MHz</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>30MHz</source>
        <translation>30MHz</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>15MHz</source>
        <translation>15MHz</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>7.5MHz</source>
        <translation>7.5MHz</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3.75MHz</source>
        <translation>3.75MHz</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1.875MHz</source>
        <translation>1.875MHz</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>937.5KHz</source>
        <translation>937.5KHz</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>468.75KHz</source>
        <translation>468.75KHz</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>数据:</source>
        <translation>Bit order:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>LSB</source>
        <translation>LSB</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>MSB</source>
        <translation>MSB</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>数据宽度:</source>
        <translation>Data width:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>8bit</source>
        <translation>8bit</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>16bit</source>
        <translation>16bit</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>CS1_POLA_LOW</source>
        <translation>CS1_POLA_LOW</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>CS1_POLA_HIGH</source>
        <translation>CS1_POLA_HIGH</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>CS2_POLA_LOW</source>
        <translation>CS2_POLA_LOW</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>CS2_POLA_HIGH</source>
        <translation>CS2_POLA_HIGH</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>初始化SPI(C0)</source>
        <translation>Init SPI (C0)</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>串口配置区</source>
        <translation>Serial configuration</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>UART设备列表:</source>
        <translation>UART devices:</translation>
    </message>
    <message>
        <location line="+73"/>
        <source>波特率:</source>
        <translation>Baud rate:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>115200</source>
        <translation>115200</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>9600</source>
        <translation>9600</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>校验位:</source>
        <translation>Parity:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>停止位:</source>
        <translation>Stop bits:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>1位</source>
        <translation>1 bit</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1.5位</source>
        <translation>1.5 bits</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2位</source>
        <translation>2 bits</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>数据位:</source>
        <translation>Data bits:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>字节超时(ms):</source>
        <translation>Byte timeout (ms):</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>串口参数设置</source>
        <translation>Set serial parameters</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>寄存器配置及回读区</source>
        <translation>Register configuration and readback</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>DAC编号:</source>
        <translation>DAC number:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>编号1</source>
        <translation>No. 1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号2</source>
        <translation>No. 2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号3</source>
        <translation>No. 3</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号4</source>
        <translation>No. 4</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号5</source>
        <translation>No. 5</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号6</source>
        <translation>No. 6</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号7</source>
        <translation>No. 7</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号8</source>
        <translation>No. 8</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号9</source>
        <translation>No. 9</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号10</source>
        <translation>No. 10</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号11</source>
        <translation>No. 11</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号12</source>
        <translation>No. 12</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号13</source>
        <translation>No. 13</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号14</source>
        <translation>No. 14</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号15</source>
        <translation>No. 15</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号16</source>
        <translation>No. 16</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号17</source>
        <translation>No. 17</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号18</source>
        <translation>No. 18</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号19</source>
        <translation>No. 19</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>编号20</source>
        <translation>No. 20</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>DAC通道:</source>
        <translation>DAC channel:</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>EN_TADC</source>
        <translation>EN_TADC</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>FBK_EN</source>
        <translation>FBK_EN</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>TEMPTEST_EN</source>
        <translation>TEMPTEST_EN</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>TEST_TADC</source>
        <translation>TEST_TADC</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>TRIG_TADC</source>
        <translation>TRIG_TADC</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>N_CLKDIV18:</source>
        <translation>N_CLKDIV18:</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>00</source>
        <translation>00</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>01</source>
        <translation>01</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>11</source>
        <translation>11</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>ICON18:</source>
        <translation>ICON18:</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>0000</source>
        <translation>0000</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0001</source>
        <translation>0001</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0010</source>
        <translation>0010</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0011</source>
        <translation>0011</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0100</source>
        <translation>0100</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0101</source>
        <translation>0101</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0110</source>
        <translation>0110</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0111</source>
        <translation>0111</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1000</source>
        <translation>1000</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1001</source>
        <translation>1001</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1010</source>
        <translation>1010</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1011</source>
        <translation>1011</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1100</source>
        <translation>1100</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1101</source>
        <translation>1101</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1110</source>
        <translation>1110</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1111</source>
        <translation>1111</translation>
    </message>
    <message>
        <location line="+21"/>
        <location filename="../framemodel.cpp" line="-367"/>
        <source>寄存器配置</source>
        <translation>Write registers</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>REG7至REG1读取的值:</source>
        <translation>REG7 to REG1 read:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>none</source>
        <translation>none</translation>
    </message>
    <message>
        <location line="+7"/>
        <location filename="../framemodel.cpp" line="+1"/>
        <source>寄存器回读</source>
        <translation>Read registers</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>配置电压区</source>
        <translation>Voltage configuration</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>命令:</source>
        <translation>Command:</translation>
    </message>
    <message>
        <location line="+8"/>
        <location filename="../framemodel.cpp" line="-3"/>
        <source>参数归零</source>
        <translation>Reset to zero</translation>
    </message>
    <message>
        <location line="+5"/>
        <location filename="../framemodel.cpp" line="+1"/>
        <source>同值配置</source>
        <translation>Same value</translation>
    </message>
    <message>
        <location line="+5"/>
        <location filename="../framemodel.cpp" line="+0"/>
        <source>异值配置</source>
        <translation>Different values</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>分组:</source>
        <translation>Group:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>所有DAC</source>
        <translation>All DACs</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>A/B分组</source>
        <translation>A/B groups</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OPA分组</source>
        <translation>OPA groups</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>单个DAC</source>
        <translation>Single DAC</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>子分组:</source>
        <translation>Subgroup:</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>发送电压命令</source>
        <translation>Send voltage command</translation>
    </message>
    <message>
        <location line="+32"/>
        <location filename="../controllers/arealayout.cpp" line="+66"/>
        <source>日志输出</source>
        <translation>Log output</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="+38"/>
        <source>KR508 开发组</source>
        <translation>KR508 development team</translation>
    </message>
    <message>
        <location line="+14"/>
        <location filename="../mainwindow_view.cpp" line="+295"/>
        <source>KR508控制软件 使用说明打开帮助-&gt;使用说明</source>
        <translation>KR508 control software (instructions: Help -&gt; User manual)</translation>
    </message>
    <message>
        <location line="+65"/>
        <source>菜单(&amp;M)</source>
        <translation>&amp;Menu</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>版本信息(&amp;V)</source>
        <translation>&amp;Version</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>使用说明(&amp;M)</source>
        <translation>User &amp;manual</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>用户指南(&amp;G)</source>
        <translation>User &amp;guide</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>操作(&amp;O)</source>
        <translation>&amp;Operations</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>发送电压命令(&amp;S)</source>
        <translation>&amp;Send voltage command</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>打开串口设备(&amp;U)</source>
        <translation>Open &amp;UART device</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>关闭串口设备(&amp;C)</source>
        <translation>&amp;Close UART device</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>打开SPI设备(&amp;P)</source>
        <translation>Open S&amp;PI device</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>关闭SPI设备(&amp;L)</source>
        <translation>C&amp;lose SPI device</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>初始化SPI(&amp;I)</source>
        <translation>&amp;Initialise SPI</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>配置寄存器(&amp;W)</source>
        <translation>&amp;Write registers</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>回读寄存器(&amp;R)</source>
        <translation>&amp;Read registers</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>上位机版本：%1
</source>
        <translation>Host software version: %1
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>修改时间:%1
</source>
        <translation>Modified: %1
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>ICD协议版本:%1
</source>
        <translation>ICD protocol version: %1
</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>作者：</source>
        <translation>Author: </translation>
    </message>
    <message>
        <location line="+2"/>
        <source>版本信息</source>
        <translation>Version</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>1. 打开设备:点击刷新设备列表,搜索串口/SPI设备,选择设备后，点击打开设备
</source>
        <translation>1. Open a device: press Refresh devices to search for serial/SPI devices, choose one, then press Open device
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>2. 配置通信:配置串口/SPI通信协议相关的参数，点击初始化SPI/串口参数配置
</source>
        <translation>2. Set up the link: choose the serial/SPI parameters, then press Init SPI / Set serial parameters
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>3. 寄存器配置和电压配置(以下操作并非都需操作，视情况配置):
</source>
        <translation>3. Register and voltage configuration (not every step is needed; configure as required):
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>3.1 寄存器配置：
</source>
        <translation>3.1 Register configuration:
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>在寄存器配置以及回读区配置相关的属性后，点击寄存器配置按钮进行配置，如需查看是否配置成功，配置完后等待一秒，点击寄存器回读按钮，寄存器值将显示至文本框
</source>
        <translation>Set the fields in the register configuration and readback area and press Write registers. To check the result, wait one second, then press Read registers: the register values appear in the text box
</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>3.2 电压配置:
</source>
        <translation>3.2 Voltage configuration:
</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>3.2.1 命令选择:选择需要配置的方式 
</source>
        <translation>3.2.1 Command: choose how to configure 
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>3.2.2 分组和子分组选择:选择需要配置的分组和子分组，注:当命令选择异值配置时，分组只能选择单个DAC! 
</source>
        <translation>3.2.2 Group and subgroup: choose the group and subgroup to configure. Note: with the command Different values, the group must be Single DAC! 
</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>3.2.3 输入电压：在16X16的表格内输入所需要配置的电压对应的数字量，范围为0-1023，通道数按照从左到右，从上到下依次排布,注：当命令选择同值配置时，只需输入一个电压值，按回车后自动填充所有的数据  
</source>
        <translation>3.2.3 Voltages: type the code of each voltage (0-1023) into the 16X16 table; channels run left to right, then top to bottom. Note: with the command Same value, type one value and press Enter to fill the whole table  
</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>3.2.4 设置电压：点击发送电压命令按钮，将把电压相关数据发送至下位机，此时日志输出窗口将输出相关日志信息  
</source>
        <translation>3.2.4 Send: press Send voltage command to send the voltage data to the board; the log output shows what happened  
</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>使用说明</source>
        <translation>User manual</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>ERROR</source>
        <translation>ERROR</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>渐变停止处</source>
        <translation>where the ramp stopped</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>远程命令 %1</source>
        <translation>remote command %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>远程控制</source>
        <translation>remote control</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1 已重新连接</source>
        <translation>%1 reconnected</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 设备已断开</source>
        <translation>%1 device went away</translation>
    </message>
    <message>
        <location filename="../mainwindow_devices.cpp" line="+32"/>
        <source>not find uart device!</source>
        <translation>not find uart device!</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>%1

要同时从这里操作，请在占用它的程序中打开“远程控制”，通过它的服务器发送命令。</source>
        <translation>%1

To drive it from here as well, switch on remote control in the program that holds it and send commands through its server.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>open uart port failed: %1</source>
        <translation>open uart port failed: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>new Data Recording File failed!</source>
        <translation>new Data Recording File failed!</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>set uart para failed!</source>
        <translation>set uart para failed!</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>not find spi device!</source>
        <translation>not find spi device!</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>please open a SPI device first!</source>
        <translation>please open a SPI device first!</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>init spi failed!</source>
        <translation>init spi failed!</translation>
    </message>
    <message>
        <location filename="../mainwindow_registers.cpp" line="+25"/>
        <source>set reg para failed!</source>
        <translation>set reg para failed!</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>write read reg para failed!</source>
        <translation>write read reg para failed!</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>read reg para failed!</source>
        <translation>read reg para failed!</translation>
    </message>
    <message>
        <location filename="../mainwindow_view.cpp" line="-240"/>
        <source>A分组所有DAC</source>
        <translation>All DACs of group A</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>B分组所有DAC</source>
        <translation>All DACs of group B</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>OPA分组0</source>
        <translation>OPA group 0</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>OPA分组1</source>
        <translation>OPA group 1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>OPA分组2</source>
        <translation>OPA group 2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>OPA分组3</source>
        <translation>OPA group 3</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>OPA分组4</source>
        <translation>OPA group 4</translation>
    </message>
    <message>
        <location filename="../controllers/logview.cpp" line="+131"/>
        <source>全部日志</source>
        <translation>All lines</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>仅警告和错误</source>
        <translation>Warnings and errors</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>仅失败</source>
        <translation>Failures only</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>按级别筛选日志</source>
        <translation>Filter the log by level</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>读回轮询</source>
        <translation>Readback polls</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>在窗格中显示读回监视每次采样的日志行（运行日志文件总是保存全部）</source>
        <translation>Show each readback sample&apos;s log lines in the pane (the run&apos;s log file always keeps them all)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>搜索日志（回车查找下一个）</source>
        <translation>Search the log (Enter finds the next)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>查找上一个</source>
        <translation>Find previous</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>查找下一个</source>
        <translation>Find next</translation>
    </message>
    <message>
        <location line="+10"/>
        <location line="+18"/>
        <source>save as…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <location line="-18"/>
        <source>保存窗格文本（含备注）</source>
        <translation>Save the pane&apos;s text (with notes)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>保存窗格文本（含备注）…</source>
        <translation>Save the pane&apos;s text (with notes)…</translation>
    </message>
    <message>
        <location line="+36"/>
        <source>本次运行没有日志文件</source>
        <translation>this run has no log file</translation>
    </message>
    <message>
        <location filename="../controllers/statusview.cpp" line="+84"/>
        <source>未找到设备</source>
        <translation>no device</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>打开失败</source>
        <translation>open failed</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>串口参数被拒绝</source>
        <translation>line parameters refused</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>设备未打开，未发送</source>
        <translation>device not open, not sent</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>写入失败</source>
        <translation>write failed</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>读取失败</source>
        <translation>read failed</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>回复不完整</source>
        <translation>short reply</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>记录文件无法创建</source>
        <translation>no recording file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>记录丢失</source>
        <translation>record lost</translation>
    </message>
    <message>
        <location line="+2"/>
        <location filename="../mainwindow.cpp" line="+0"/>
        <source>设备断开</source>
        <translation>device lost</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>被拒绝</source>
        <translation>refused</translation>
    </message>
    <message>
        <location line="+2"/>
        <location filename="../readbackpane/readbackpane.cpp" line="+302"/>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>被其他程序占用</source>
        <translation>in use by another program</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>已发送第%1帧，256个码值</source>
        <translation>sent frame %1, 256 codes</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>已发送第%1帧：寄存器配置</source>
        <translation>sent frame %1: register configuration</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>已读回DAC %1的寄存器：%2</source>
        <translation>read the registers of DAC %1: %2</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>已打开 %1</source>
        <translation>opened %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>已关闭设备</source>
        <translation>device closed</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>SPI: %1 已打开, 未初始化</source>
        <translation>SPI: %1 open, not initialised</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>SPI: %1 已打开, %2</source>
        <translation>SPI: %1 open, %2</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>UART: %1 已打开, 未设置参数</source>
        <translation>UART: %1 open, parameters not set</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>UART: %1 已打开, %2</source>
        <translation>UART: %1 open, %2</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>远程客户端 %1：%2</source>
        <translation>remote client %1: %2</translation>
    </message>
    <message>
        <location filename="../controllers/channelguard.cpp" line="+86"/>
        <source>通道表 (*.json);;所有文件 (*)</source>
        <translation>Channel maps (*.json);;All files (*)</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>载入通道表(&amp;N)…</source>
        <translation>Load cha&amp;nnel map…</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>清除通道表(&amp;A)</source>
        <translation>Cle&amp;ar channel map</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>在当前帧之后停止渐变</source>
        <translation>Stop the ramp after the current frame</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>渐变 %v/%m 帧</source>
        <translation>Ramp %v/%m frames</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>无通道映射</source>
        <translation>no channel map</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>通道映射：%1</source>
        <translation>channel map: %1</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>载入通道表失败：%1</source>
        <translation>Loading the channel map failed: %1</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>载入通道表 %1</source>
        <translation>Channel map %1 loaded</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>%1：%2超出限制（%3）</source>
        <translation>%1: %2 is outside its limits (%3)</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>同值配置下所有通道为同一个码值，这次改动含有不同的码值</source>
        <translation>Same-value configuration puts one code on every channel, and this change holds different codes</translation>
    </message>
    <message>
        <location line="+32"/>
        <location filename="../controllers/statusview.cpp" line="-19"/>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>码值超出限制</source>
        <translation>Code outside its limits</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>码值超出限制：%1 为 %2（%3）</source>
        <translation>Code outside its limits: %1 holds %2 (%3)</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>，共 %1 个单元格</source>
        <translation>, %1 cells in all</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>渐变未完成：%1</source>
        <translation>Ramp not completed: %1</translation>
    </message>
    <message>
        <location filename="../controllers/statusview.cpp" line="+51"/>
        <source>问题: %1</source>
        <translation>Problems: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>（远程客户端: %1）</source>
        <translation> (remote clients: %1)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>列出本次运行的问题</source>
        <translation>List the problems of this run</translation>
    </message>
    <message>
        <location line="+104"/>
        <location line="+1"/>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <location line="-26"/>
        <source>问题列表</source>
        <translation>Problems</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>内容</source>
        <translation>Text</translation>
    </message>
    <message>
        <location filename="../mainwindow_view.cpp" line="+188"/>
        <source>帧查看(&amp;V)…</source>
        <translation>Frame &amp;view…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>读回监视(&amp;B)</source>
        <translation>Read&amp;back monitor</translation>
    </message>
    <message>
        <location line="+110"/>
        <source>载入记录的帧 %1</source>
        <translation>Load recorded frame %1</translation>
    </message>
    <message>
        <location filename="../controllers/statusview.cpp" line="-184"/>
        <source>SPI: 未打开</source>
        <translation>SPI: closed</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>UART: 未打开</source>
        <translation>UART: closed</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>记录文件: 无</source>
        <translation>Recording file: none</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>记录文件: %1</source>
        <translation>Recording file: %1</translation>
    </message>
    <message>
        <location filename="../controllers/logview.cpp" line="-29"/>
        <source>clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>保存本次运行记录的日志行（不含窗格中的备注）</source>
        <translation>Save the lines logged in this run (without notes typed into the pane)</translation>
    </message>
    <message>
        <location line="+14"/>
        <location line="+10"/>
        <location line="+5"/>
        <source>日志保存失败: %1 (%2)</source>
        <translation>Could not save the log: %1 (%2)</translation>
    </message>
    <message>
        <location filename="../controllers/registerview.cpp" line="+35"/>
        <source>回复只有 %1 字节, 未能解码</source>
        <translation>The reply has only %1 bytes; not decoded</translation>
    </message>
    <message>
        <location filename="../mainwindow_view.cpp" line="-128"/>
        <source>语言(&amp;L)</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <location filename="../controllers/tabletools.cpp" line="+224"/>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <location line="-98"/>
        <source>导入码值表(&amp;I)...</source>
        <translation>&amp;Import code table...</translation>
    </message>
    <message>
        <location line="+69"/>
        <source>导入码值表</source>
        <translation>Import code table</translation>
    </message>
    <message>
        <location line="-62"/>
        <source>导出码值表(&amp;E)...</source>
        <translation>&amp;Export code table...</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>导出码值表</source>
        <translation>Export code table</translation>
    </message>
    <message>
        <location line="-35"/>
        <source>复制(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>粘贴(&amp;P)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>用当前单元格的值填充所选(&amp;F)</source>
        <translation>&amp;Fill selection with current cell</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>热力图(&amp;H)</source>
        <translation>&amp;Heat map</translation>
    </message>
    <message>
        <location line="+140"/>
        <source>需要%1个码值，实际为%2个</source>
        <translation>%1 codes needed, %2 found</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>第%1行第%2列的码值%3不在0-1023之间</source>
        <translation>The code %3 in row %1, column %2 is not within 0-1023</translation>
    </message>
    <message>
        <location line="+17"/>
        <location line="+45"/>
        <source>%1：改变了%2个单元格</source>
        <translation>%1: %2 cell(s) changed</translation>
    </message>
    <message>
        <location line="-31"/>
        <source>导入码值表 %1</source>
        <translation>Import code table %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>导入码值表失败：%1</source>
        <translation>Could not import the code table: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>导出码值表失败：%1：%2</source>
        <translation>Could not export the code table: %1: %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>导出码值表 %1</source>
        <translation>Export code table %1</translation>
    </message>
    <message>
        <location line="-140"/>
        <location line="+149"/>
        <source>撤销 %1</source>
        <translation>Undo %1</translation>
    </message>
    <message>
        <location line="-185"/>
        <source>码值表 (*.csv *.txt *.tsv);;所有文件 (*)</source>
        <translation>Code tables (*.csv *.txt *.tsv);;All files (*)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>码值表 (*.txt *.csv *.tsv);;所有文件 (*)</source>
        <translation>Code tables (*.txt *.csv *.tsv);;All files (*)</translation>
    </message>
    <message>
        <location line="+29"/>
        <location line="+148"/>
        <source>重做 %1</source>
        <translation>Redo %1</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>同值配置填充%1</source>
        <translation>Fill the table with %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>编辑第%1行第%2列</source>
        <translation>Edit row %1, column %2</translation>
    </message>
    <message>
        <location line="+60"/>
        <source>剪贴板中没有码值</source>
        <translation>The clipboard holds no codes</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>剪贴板的第%1行有%2个值，第1行有%3个</source>
        <translation>Row %1 of the clipboard has %2 values, row 1 has %3</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>第%1行第%2列的值“%3”不是0-1023的数字</source>
        <translation>The value &quot;%3&quot; in row %1, column %2 is not a number 0-1023</translation>
    </message>
    <message>
        <location line="+10"/>
        <location line="+28"/>
        <source>粘贴失败：%1</source>
        <translation>Could not paste: %1</translation>
    </message>
    <message>
        <location line="-19"/>
        <source>粘贴失败：%1行×%2列的码值从第%3行第%4列起超出了16×16的表格</source>
        <translation>Could not paste: %1×%2 codes from row %3, column %4 go beyond the 16×16 table</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>粘贴%1行×%2列到第%3行第%4列</source>
        <translation>Paste %1×%2 at row %3, column %4</translation>
    </message>
    <message>
        <location line="+15"/>
        <location filename="../mainwindow_voltage.cpp" line="+91"/>
        <source>plase input 0-1023 digit!</source>
        <translation>plase input 0-1023 digit!</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>填充%1个单元格为%2</source>
        <translation>Fill %1 cell(s) with %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>填充失败：%1</source>
        <translation>Fill failed: %1</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>热力图：码值0（浅）到1023（深）</source>
        <translation>Heat map: code 0 (light) to 1023 (dark)</translation>
    </message>
    <message>
        <location filename="../controllers/reconnect.cpp" line="+35"/>
        <source>系统串口(&amp;S)</source>
        <translation>&amp;System serial ports</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>断线自动重连(&amp;R)</source>
        <translation>&amp;Reconnect automatically</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="+25"/>
        <source>恢复默认设置(&amp;D)</source>
        <translation>Restore &amp;defaults</translation>
    </message>
    <message>
        <location filename="../controllers/formsettings.cpp" line="+227"/>
        <source>恢复设置（%1）</source>
        <translation>Restore settings (%1)</translation>
    </message>
    <message>
        <location filename="../controllers/remotecontrol.cpp" line="+161"/>
        <source>远程控制(&amp;T)</source>
        <translation>Remote con&amp;trol</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>SCPI 于 127.0.0.1:%1，JSON 于 127.0.0.1:%2</source>
        <translation>SCPI on 127.0.0.1:%1, JSON on 127.0.0.1:%2</translation>
    </message>
    <message>
        <location line="+67"/>
        <source>远程控制无法监听：%1</source>
        <translation>Remote control cannot listen: %1</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>远程客户端：%1</source>
        <translation>Remote clients: %1</translation>
    </message>
    <message>
        <location filename="../readbackpane/readbackpane.cpp" line="-153"/>
        <source>导出读回数据</source>
        <translation>Export readback samples</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <location filename="../controllers/channelguard.cpp" line="-263"/>
        <source>载入通道表</source>
        <translation>Load channel map</translation>
    </message>
    <message>
        <location filename="../controllers/arealayout.cpp" line="+1"/>
        <location filename="../readbackpane/readbackpane.cpp" line="+26"/>
        <source>读回监视区</source>
        <translation>Readback monitor</translation>
    </message>
    <message>
        <location filename="../readbackpane/readbackpane.cpp" line="+1"/>
        <source>读回DAC:</source>
        <translation>Read back DACs:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>间隔:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>开始读回</source>
        <translation>Start readback</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>停止读回</source>
        <translation>Stop readback</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>暂停曲线</source>
        <translation>Pause chart</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>暂停时曲线不再跟随最新值, 可用滚动条往回看</source>
        <translation>Paused, the chart stops following the newest sample; scroll back with the bar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>通道表…</source>
        <translation>Channel map…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>ADC_OUT 与 D_FB 曲线</source>
        <translation>ADC_OUT and D_FB chart</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>寄存器表</source>
        <translation>Register map</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>读回未开始: %1</source>
        <translation>Readback not started: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>读回未开始: 串口未打开</source>
        <translation>Readback not started: the serial port is not open</translation>
    </message>
    <message>
        <location line="+12"/>
        <location line="+2"/>
        <location filename="../readbackpane/registermap.cpp" line="+122"/>
        <source>编号%1</source>
        <translation>No. %1</translation>
    </message>
    <message>
        <location line="+48"/>
        <source>编号%1 读回 ADC_OUT %2 超出 %3 的限值 (%4)</source>
        <translation>No. %1 read back ADC_OUT %2, outside the limits of %3 (%4)</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>%1: 已读 %2 次, 失败 %3 次, 超限 %4 次</source>
        <translation>%1: %2 samples, %3 failed, %4 outside limits</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>读回中</source>
        <translation>Reading back</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>; 最近 编号%1 ADC_OUT %2, D_FB %3</source>
        <translation>; last: No. %1 ADC_OUT %2, D_FB %3</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>; 通道表 %1</source>
        <translation>; channel map %1</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>读回数据已导出到 %1 (%2 条)</source>
        <translation>Readback samples exported to %1 (%2 samples)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>读回数据导出失败: %1: %2</source>
        <translation>Could not export the readback samples: %1: %2</translation>
    </message>
    <message>
        <location filename="../readbackpane/registermap.cpp" line="-7"/>
        <source>读回时间</source>
        <translation>Read at</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>配置 / 读回</source>
        <translation>configured / read back</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>读回</source>
        <translation>read back</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>每格: 配置值 / 读回值; 不同的标红。双击一行把该DAC放进寄存器配置区。</source>
        <translation>Each cell: configured / read back; differences in red. Double-click a row to put that DAC in the register area.</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>%1 读取失败</source>
        <translation>%1 read failed</translation>
    </message>
    <message>
        <location filename="../controllers/userguide.cpp" line="+46"/>
        <source>用户指南</source>
        <translation>User guide</translation>
    </message>
    <message>
        <location filename="../controllers/presetmenu.cpp" line="+30"/>
        <location line="+98"/>
        <source>预设</source>
        <translation>Presets</translation>
    </message>
    <message>
        <location line="-84"/>
        <location filename="../mainwindow.cpp" line="-19"/>
        <source>应用预设 %1</source>
        <translation>Apply preset %1</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>注意：%1</source>
        <translation>Note: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>整个预设被拒绝，什么都不会发送：%1</source>
        <translation>The whole preset is refused, nothing will be sent: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>板卡已保持此预设：没有通道不同</source>
        <translation>The board holds this preset already: no channel differs</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 个通道不同，最大步长 %2（通道 %3）；经安全闸门 %4 帧，约 %5 ms</source>
        <translation>%1 channels differ, largest step %2 (channel %3); %4 frames through the safety gate, about %5 ms</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>应用(&amp;A)</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>管理预设</source>
        <translation>Manage presets</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>重命名预设</source>
        <translation>Rename preset</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>新名称：</source>
        <translation>New name:</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>导入预设</source>
        <translation>Import preset</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+4"/>
        <source>预设 (*.json)</source>
        <translation>Presets (*.json)</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>导出预设</source>
        <translation>Export preset</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>重命名(&amp;R)…</source>
        <translation>&amp;Rename…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>删除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>导出(&amp;E)…</source>
        <translation>&amp;Export…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>导入(&amp;I)…</source>
        <translation>&amp;Import…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>%1（无法读取）</source>
        <translation>%1 (cannot be read)</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>删除预设 %1？</source>
        <translation>Delete preset %1?</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>保存预设</source>
        <translation>Save preset</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>备注：</source>
        <translation>Note:</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>应用预设</source>
        <translation>Apply preset</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>预设：</source>
        <translation>Preset:</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>预设(&amp;P)</source>
        <translation>&amp;Presets</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>保存预设(&amp;S)…</source>
        <translation>&amp;Save preset…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>应用预设(&amp;A)…</source>
        <translation>&amp;Apply preset…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>管理预设(&amp;M)…</source>
        <translation>&amp;Manage presets…</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>串口未打开：预设保存和比较的是板卡保持的码值</source>
        <translation>The UART is not open: presets save and compare the codes the board holds</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>预设 %1 已存在，替换它？</source>
        <translation>Preset %1 exists already. Replace it?</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>%1 中没有预设</source>
        <translation>No preset in %1</translation>
    </message>
    <message>
        <location filename="../controllers/commandkeys.cpp" line="+40"/>
        <source>停止渐变(&amp;T)</source>
        <translation>S&amp;top ramp</translation>
    </message>
</context>
</TS>
